/*
 * Keeps the icons as fragments of SVG and turns them into whole documents or drawn icons on
 * request. IconSvg finds a fragment by index, in kBodies by position and in kNumbered by search,
 * and wraps it in kHead and the closing tag. SvgIcon takes that document, passes it through
 * RecolorSVG for the white variant and draws it into a pixmap, which needs the application object
 * to exist. The tables are constant and nothing is cached, so each call builds its result anew.
 */
#include "console/app/icon_list.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kx {

namespace {

constexpr const char* kHead = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";

// Plain shapes in one colour, so that the white variant reads well on the title bar.
constexpr const char* kBodies[icoCount] = {
    // server
    R"(<path d="M4 3h16v7H4z M4 14h16v7H4z" fill="#3a6ea5"/><circle cx="7" cy="6.5" r="1" fill="#ffffff"/>)",
    // databases
    R"(<path d="M12 2C7 2 4 3.5 4 5v14c0 1.5 3 3 8 3s8-1.5 8-3V5c0-1.5-3-3-8-3z" fill="#3a6ea5"/>)",
    // permissions
    R"(<path d="M12 2l8 3v6c0 5-3.5 9-8 11-4.5-2-8-6-8-11V5z" fill="#3a6ea5"/>)",
    // users
    R"(<circle cx="12" cy="7" r="4" fill="#3a6ea5"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7z" fill="#3a6ea5"/>)",
    // groups
    R"(<path d="M2 20c0-3.3 2.7-5 6-5s6 1.7 6 5z M10 20c0-3.3 2.7-5 6-5s6 1.7 6 5z" fill="#3a6ea5"/>)"
    R"(<circle cx="8" cy="9" r="3" fill="#3a6ea5"/><circle cx="16" cy="9" r="3" fill="#3a6ea5"/>)",
    // log
    R"(<path d="M5 2h10l4 4v16H5z" fill="#3a6ea5"/><path d="M8 10h8v1.5H8z M8 14h8v1.5H8z" fill="none"/>)",
    // notifications
    R"(<path d="M12 2a6 6 0 0 0-6 6v5l-2 3v1h16v-1l-2-3V8a6 6 0 0 0-6-6z M10 19a2 2 0 0 0 4 0z" fill="#3a6ea5"/>)",
    // refresh
    R"(<polygon points="20,4 20,10 14,10" fill="#3a6ea5"/>)"
    R"(<path d="M12 4a8 8 0 1 0 8 8h-2.5A5.5 5.5 0 1 1 12 6.5c1.6 0 3 .7 4 1.8l1.8-1.8A8 8 0 0 0 12 4z")"
    R"( fill="#3a6ea5"/>)",
};

struct NumberedBody {
  int index;
  const char* body;
};
// Keep the entries in ascending order and at icoCount or above: IconIndices appends them as they
// stand after 0 to 7, and IconSvg tries kBodies first, so an index from 0 to 7 here would never be
// found.
constexpr NumberedBody kNumbered[] = {
    // a group of policies: a folder
    {icoPolicyGroup, R"(<path d="M2 5h8l2 2h10v13H2z" fill="#c9a33a"/>)"},
    // menu: three bars
    {icoMenu, R"(<path d="M3 5h18v2.5H3z M3 10.75h18v2.5H3z M3 16.5h18v2.5H3z" fill="#3a6ea5"/>)"},
    // the client security policies: a shield over a screen
    {icoPolicyRoot, R"(<path d="M2 4h20v13H2z M8 20h8v2H8z" fill="#3a6ea5"/>)"
                    R"(<path d="M12 6l5 2v3.5c0 2.8-2.1 4.6-5 5.5-2.9-.9-5-2.7-5-5.5V8z" fill="#ffffff"/>)"},
    // one policy: a sheet with a check mark
    {icoPolicyItem, R"(<path d="M5 2h10l4 4v16H5z" fill="#3a6ea5"/>)"
                    R"(<path d="M8 13l2.5 2.5L16 10l1.2 1.2-6.7 6.7L6.8 14.2z" fill="#ffffff"/>)"},
};

}  // namespace

QByteArray IconSvg(int index) {
  if (index >= 0 && index < icoCount) return QByteArray(kHead) + kBodies[index] + "</svg>";
  for (const NumberedBody& numbered : kNumbered) {
    if (numbered.index == index) return QByteArray(kHead) + numbered.body + "</svg>";
  }
  return {};
}

QList<int> IconIndices() {
  QList<int> indices;
  for (int index = 0; index < icoCount; ++index) indices.append(index);
  for (const NumberedBody& numbered : kNumbered) indices.append(numbered.index);
  return indices;
}

// Copies the text token by token while depth counts the open elements: the root is at 1, its
// direct children at 2. A path inside a g element is at 3 and is copied as it is.
QByteArray RecolorSVG(const QByteArray& svg) {
  QXmlStreamReader reader(svg);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  int depth = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    // What was written so far is dropped, so a caller gets either a whole result or its own input.
    if (reader.hasError()) return svg;
    if (reader.isStartElement()) {
      ++depth;
      const QString name = reader.name().toString().toLower();
      if (depth == 2 && (name == QLatin1String("path") || name == QLatin1String("polygon"))) {
        writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
        QXmlStreamAttributes attributes = reader.attributes();
        const bool none = attributes.value(QLatin1String("fill")) == QLatin1String("none");
        if (!none) {
          // The list is rebuilt without fill before the white one is added at the end, as two
          // attributes of one name would not be well-formed XML.
          QXmlStreamAttributes white;
          for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.qualifiedName() != QLatin1String("fill")) white.append(attribute);
          }
          white.append(QStringLiteral("fill"), QStringLiteral("white"));
          attributes = white;
        }
        writer.writeAttributes(attributes);
        continue;
      }
      writer.writeCurrentToken(reader);
      continue;
    }
    if (reader.isEndElement()) --depth;
    // The reader reports a document start even when the text has no XML declaration; copying it
    // would add one.
    if (!reader.isStartDocument() && !reader.isEndDocument()) writer.writeCurrentToken(reader);
  }
  return out;
}

ToolbarIconSizes IconSizesForPpi(int ppi) {
  if (ppi <= 120) return {18, 24, 36};
  if (ppi <= 168) return {24, 36, 48};
  return {36, 48, 72};
}

QIcon SvgIcon(int index, int size, bool white) {
  const QByteArray svg = white ? RecolorSVG(IconSvg(index)) : IconSvg(index);
  QPixmap pixmap(size, size);
  // A new pixmap holds undefined pixels, so it is cleared before drawing.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer{svg};
  QPainter painter(&pixmap);
  renderer.render(&painter);
  // The painter has to let go of the pixmap before it is copied into the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace kx
