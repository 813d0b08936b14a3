/*
 * Checks the icon drawings without opening a window: the size steps by density, the recolouring,
 * and that each listed icon leaves visible pixels. The first two are driven by tables: QtTest runs
 * such a slot once for each row that the slot of the same name with _data at its end adds.
 * EveryIconDraws takes its indices from IconIndices, so a new drawing listed there is covered
 * without a change here.
 */
#include "console/app/icon_list.h"

#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class IconListTest : public QObject {
  Q_OBJECT

private slots:
  void SizesByDensity_data() {
    QTest::addColumn<int>("ppi");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("96") << 96 << QList<int>{18, 24, 36};
    QTest::newRow("120") << 120 << QList<int>{18, 24, 36};
    // One above the limit of 120, so this row and the one before it fix the limit itself as
    // belonging to the smaller sizes; 168 and 169 do the same.
    QTest::newRow("121") << 121 << QList<int>{24, 36, 48};
    QTest::newRow("144") << 144 << QList<int>{24, 36, 48};
    QTest::newRow("168") << 168 << QList<int>{24, 36, 48};
    QTest::newRow("169") << 169 << QList<int>{36, 48, 72};
  }
  void SizesByDensity() {
    QFETCH(int, ppi);
    QFETCH(QList<int>, sizes);
    const ToolbarIconSizes got = IconSizesForPpi(ppi);
    QCOMPARE((QList<int>{got.small, got.medium, got.large}), sizes);
  }

  void RecolourReachesOnlyTheRootsPathsAndPolygons_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("path gets white") << QByteArray("<svg><path d=\"M0 0\" fill=\"#123456\"/></svg>")
                                     << QByteArray("<svg><path d=\"M0 0\" fill=\"white\"/></svg>");
    QTest::newRow("POLYGON without fill") << QByteArray("<svg><POLYGON points=\"0,0 1,1\"/></svg>")
                                          << QByteArray("<svg><POLYGON points=\"0,0 1,1\" fill=\"white\"/></svg>");
    QTest::newRow("fill none kept") << QByteArray("<svg><path d=\"M0 0\" fill=\"none\"/></svg>")
                                    << QByteArray("<svg><path d=\"M0 0\" fill=\"none\"/></svg>");
    QTest::newRow("nested path untouched")
        << QByteArray("<svg><g><path d=\"M0 0\" fill=\"red\"/></g><circle r=\"1\" fill=\"red\"/></svg>")
        << QByteArray("<svg><g><path d=\"M0 0\" fill=\"red\"/></g><circle r=\"1\" fill=\"red\"/></svg>");
    QTest::newRow("not XML") << QByteArray("<svg><path") << QByteArray("<svg><path");
  }
  void RecolourReachesOnlyTheRootsPathsAndPolygons() {
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, expected);
    // Compared byte by byte, so the writer's quoting, attribute order and short empty tags count
    // too.
    QCOMPARE(RecolorSVG(svg), expected);
  }

  void EveryIconDraws() {
    // The numbered ones too (the menu button's), and nothing for a place without a drawing.
    QVERIFY(IconIndices().contains(icoMenu));
    // icoCount is 8, the first place after the unbroken run, and has no entry in kNumbered.
    for (const int unknown : {-1, int{icoCount}, 1000}) QVERIFY(IconSvg(unknown).isEmpty());
    for (const int index : IconIndices()) {
      const QImage image = SvgIcon(index, 24, true).pixmap(24).toImage();
      bool painted = false;
      for (int y = 0; y < image.height() && !painted; ++y) {
        // A pixel that is not fully transparent is enough; both loops stop at the first one.
        for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
      }
      QVERIFY2(painted, QByteArray::number(index));
    }
  }
};

KX_QTEST(IconListTest);

}  // namespace kx

#include "icon_list_test.moc"
