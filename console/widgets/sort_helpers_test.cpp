/*
 * Checks the size texts, the comparison of sort keys and the folder rule of SortProxy. The first
 * two are data-driven: a _data slot fills a table and Qt Test runs the slot of the same name once
 * per row. Both work inside InLocale, because their results depend on the default locale.
 */
#include "console/widgets/sort_helpers.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class SortHelpersTest : public QObject {
  Q_OBJECT

  // Runs with the given default locale.
  template <typename Body>
  static void InLocale(const char* name, Body body) {
    const QLocale before;
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    // A failed check inside body returns from body only, so the guard still restores the locale
    // and the calling slot goes on.
    body();
  }

private slots:
  void SizeTextInTheUsersLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 0") << "en_US" << qint64(0) << "0 KB";
    QTest::newRow("en 1536") << "en_US" << qint64(1536) << "1.5 KB";
    QTest::newRow("en 3 GiB") << "en_US" << (qint64(3) << 30) << "3145728 KB";
    // 1000 / 1024 = 0.9765625, which two decimals round to 0.98.
    QTest::newRow("en 1000 bytes") << "en_US" << qint64(1000) << "0.98 KB";
    QTest::newRow("de 0") << "de_DE" << qint64(0) << "0 KB";
    QTest::newRow("de 1536") << "de_DE" << qint64(1536) << "1,5 KB";
    QTest::newRow("de 3 GiB") << "de_DE" << (qint64(3) << 30) << "3145728 KB";
  }
  void SizeTextInTheUsersLocale() {
    QFETCH(QString, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole call.
    InLocale(locale.toLatin1().constData(), [&] { QCOMPARE(SizeText(bytes), text); });
  }

  void CompareByKind_data() {
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    // 3 GiB is 3221225472 and does not fit a signed 32-bit integer; cut down to one it would turn
    // negative and sort first.
    QTest::newRow("1 GiB before 3 GiB") << QVariant(qint64(1) << 30) << QVariant(qint64(3) << 30);
    // Compared as texts, "10" would come before "9".
    QTest::newRow("9 before 10") << QVariant(9) << QVariant(10);
    QTest::newRow("dates by value") << QVariant(QDateTime(QDate(2025, 12, 31), QTime(23, 0)))
                                    << QVariant(QDateTime(QDate(2026, 1, 2), QTime(1, 0)));
    // By code points "B" (66) would come before "a" (97), and "Ä" (196) in the next row after "B".
    QTest::newRow("locale collation, not code points") << QVariant("apple") << QVariant("Banana");
    QTest::newRow("umlaut beside its letter") << QVariant("Äpfel") << QVariant("Birnen");
    QTest::newRow("letter case counts") << QVariant("anna") << QVariant("Anna");
  }
  void CompareByKind() {
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    InLocale("en_US", [&] {
      // Both directions are asked, so an answer that ignores the order of its arguments fails.
      QVERIFY(CompareSortKeys(a, b) < 0);
      QVERIFY(CompareSortKeys(b, a) > 0);
    });
  }

  void FoldersComeFirstInEitherOrder() {
    QStandardItemModel model;
    const auto add = [&model](const QString& name, qint64 size, bool folder) {
      auto* item = new QStandardItem(name);
      item->setData(size, SortKeyRole);
      item->setData(folder, IsFolderRole);
      // The model takes ownership of the item, which is why nothing here deletes it.
      model.appendRow(item);
    };
    add("big.kdb", qint64(3) << 30, false);
    add("Archive", 0, true);
    add("small.kdb", qint64(1) << 30, false);
    SortProxy proxy;
    proxy.setSourceModel(&model);
    const auto names = [&proxy] {
      QStringList list;
      for (int row = 0; row < proxy.rowCount(); ++row) list << proxy.index(row, 0).data().toString();
      return list;
    };
    proxy.sort(0, Qt::AscendingOrder);
    QCOMPARE(names(), (QStringList{"Archive", "small.kdb", "big.kdb"}));
    // The folder's size is 0, so ascending order would put it first by value as well; only the
    // descending sort proves the folder rule.
    proxy.sort(0, Qt::DescendingOrder);
    QCOMPARE(names(), (QStringList{"Archive", "big.kdb", "small.kdb"}));
  }
};

KX_QTEST(SortHelpersTest);

}  // namespace kx

#include "sort_helpers_test.moc"
