/*
 * Sorts four file objects by size through SortProxy on a SharedListModel and checks their order,
 * the shown text, the shared ownership and the emptied state. The sort key is the plain byte count
 * while the cell shows formatted text, so a sort by what is displayed would fail here.
 */
#include "console/widgets/shared_list_model.h"

#include <QScopeGuard>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

struct StoredFile {
  QString name;
  qint64 size;
  bool folder;
};

}  // namespace

class SharedListModelTest : public QObject {
  Q_OBJECT

private slots:
  void SortedBySizeWithFoldersFirstAndRowsKeepTheirObjects() {
    const QLocale before;
    QLocale::setDefault(QLocale("de_DE"));
    // The default locale belongs to the whole process, so a guard puts the old one back even when
    // a failed check leaves the slot early.
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    using Model = SharedListModel<StoredFile>;
    Model model(
        {{"Name", [](const StoredFile& file) { return QVariant(file.name); }, {}},
         {"Size", [](const StoredFile& file) { return QVariant(SizeText(file.size)); },
          [](const StoredFile& file) { return QVariant(file.size); }}},
        [](const StoredFile& file) { return file.name; }, [](const StoredFile& file) { return file.folder; });
    // Kept in a variable so that At(0) can be compared by pointer: the model must hand out this
    // object, not a copy.
    auto big = std::make_shared<StoredFile>(StoredFile{"big.kdb", qint64(3) << 30, false});
    model.Reset({big, std::make_shared<StoredFile>(StoredFile{"small.kdb", qint64(1) << 30, false}),
                 std::make_shared<StoredFile>(StoredFile{"Archiv", 0, true}),
                 std::make_shared<StoredFile>(StoredFile{"mid.kdb", 1536, false})});
    SortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(1, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < proxy.rowCount(); ++row) order << proxy.index(row, 0).data(ObjectIdRole).toString();
    // By value: "3145728 KB" sorts after "1048576 KB" and "1,5 KB"; the folder stays first.
    QCOMPARE(order, (QStringList{"Archiv", "mid.kdb", "small.kdb", "big.kdb"}));
    // Proxy row 1 is mid.kdb: 1536 / 1024 = 1.5, written with the German comma.
    QCOMPARE(proxy.index(1, 1).data().toString(), QString("1,5 KB"));
    QCOMPARE(model.At(0), big);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Size"));
    model.Clear();
    QCOMPARE(proxy.rowCount(), 0);
    QVERIFY(model.At(0) == nullptr);
  }
};

KX_QTEST(SharedListModelTest);

}  // namespace kx

#include "shared_list_model_test.moc"
