/*
 * Shows typed settings in a two-column tree and edits their values in place. The model owns the
 * rows as a tree of nodes; the view decides when an edit starts, and the delegate creates the
 * editor, loads it and reads it back. A committed value goes from the editor through EditorValue()
 * to Commit(), which marks the row as modified, while check boxes take a separate way through
 * setData(). Whether a cell is editable is decided in one place, CanEdit(), which the flags, the
 * view and the delegate all ask. Row pointers and node pointers stay valid until Clear() or the
 * model's destruction.
 */
#include "console/widgets/property_grid.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QSpinBox>
#include <climits>

#include "core/base/date_time.h"

namespace kx {

namespace {

// The spin box of the numeric kinds. It takes any text while the user types: a text that is no
// number reads as the minimum, and the value is clamped into the bounds only when they differ
// and only on commit, so that a stored value outside them shows as it is.
class PropertySpinEdit : public QSpinBox {
public:
  // The box itself gets the full int range, since QSpinBox would otherwise force a stored value
  // into the bounds as soon as it is set. The real bounds are kept aside for Clamp().
  PropertySpinEdit(QWidget* parent, int minimum, int maximum) : QSpinBox(parent), min_(minimum), max_(maximum) {
    setRange(INT_MIN, INT_MAX);
  }

  // Equal bounds mean no limit: with 0 and 0 a value of 500 stays 500, with 1 and 10 it becomes
  // 10.
  int Clamp(int value) const {
    if (max_ != min_) {
      if (value < min_) return min_;
      if (value > max_) return max_;
    }
    return value;
  }
  // Parses the text afresh, so what has been typed counts even if the box has not taken it over as
  // its value yet.
  int Committed() const { return Clamp(valueFromText(text())); }
  // Stepping does respect the bounds: with 1 to 10 and a stored 500, one step up gives 501 and
  // then 10.
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    setValue(Clamp(value()));
  }

protected:
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
  // Tries the user's locale first, which may allow digit grouping, then the plain form. "abc" and
  // an empty text fail both and give the minimum.
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const int value = locale().toInt(text.trimmed(), &ok);
    if (ok) return value;
    const int plain = text.trimmed().toInt(&ok);
    return ok ? plain : min_;
  }

private:
  int min_;
  int max_;
};

// Only one trailing empty line is dropped, so "A\r\nB\r\n" gives A and B. Empty lines in between
// must stay, because a choice is stored as the index of its line.
QStringList Lines(const QVariant& choices) {
  QString text = choices.toString();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Gives a date that can be shown in every case: a null value, or one whose decoding throws,
// becomes today.
QDate DateOf(const QVariant& value) {
  if (value.isNull()) return QDate::currentDate();
  try {
    const DateParts parts = DecodeDateTime(value.toDouble());
    return QDate(parts.year, parts.month, parts.day);
  } catch (const std::exception&) {
    return QDate::currentDate();
  }
}

// A missing bound counts as 0, so a row with neither bound gets 0 and 0, which Clamp() treats as
// unlimited.
int Bound(const QVariant& bound) { return bound.isNull() ? 0 : bound.toInt(); }

// Tells the delegate whether Up and Down currently belong to an open list or calendar.
bool PopupOpen(const QWidget* editor) {
  if (const auto* combo = qobject_cast<const QComboBox*>(editor)) return combo->view()->isVisible();
  if (const auto* date = qobject_cast<const QDateEdit*>(editor)) {
    return date->calendarPopup() && date->calendarWidget() != nullptr && date->calendarWidget()->isVisible();
  }
  return false;
}

}  // namespace

// ---- the rows ----

struct PropertyGridModel::Node {
  // The row lives inside its node, and nodes are held by unique_ptr, so its address survives
  // growth of the vectors. That address is what callers receive and what nodes_ uses as key; the
  // node's address is the internal pointer of each model index.
  PropertyRow row;
  Node* parent = nullptr;
  // Position among the siblings. It never needs renumbering, because rows are only appended, or
  // dropped all together.
  int index = 0;
  bool enabled = true;  // cleared while the heading above is unchecked
  std::vector<std::unique_ptr<Node>> children;
};

PropertyGridModel::PropertyGridModel(QObject* parent) : QAbstractItemModel(parent) {}
PropertyGridModel::~PropertyGridModel() = default;

// The returned pointer is the caller's handle to the row and may serve as parent for later rows. A
// parent this model does not know is treated like none, and the row lands at the top level.
PropertyRow* PropertyGridModel::AddRow(PropertyRow row, PropertyRow* parent) {
  Node* parent_node = NodeOf(parent);
  auto& siblings = parent_node != nullptr ? parent_node->children : roots_;
  auto node = std::make_unique<Node>();
  node->row = std::move(row);
  node->parent = parent_node;
  node->index = static_cast<int>(siblings.size());
  if (parent_node != nullptr && parent_node->row.Kind == pkGroup && parent_node->row.HasCheck) {
    // A row added below an unchecked heading starts out disabled; later changes of the check box
    // arrive through setData().
    node->enabled = parent_node->row.Checked;
  }
  // Qt requires this announcement before the vector changes, with the position the row is about to
  // take.
  beginInsertRows(parent_node != nullptr ? createIndex(parent_node->index, 0, parent_node) : QModelIndex(),
                  node->index, node->index);
  Node* added = node.get();
  // Registered before endInsertRows(), whose signal may lead a listener to look the row up at
  // once.
  nodes_[&added->row] = added;
  siblings.push_back(std::move(node));
  endInsertRows();
  return &added->row;
}

// Ends the life of all rows: pointers obtained from AddRow() or FindRow() must not be used
// afterwards. The reset also invalidates persistent indexes, which a queued StartEdit() relies on.
void PropertyGridModel::Clear() {
  beginResetModel();
  nodes_.clear();
  roots_.clear();
  endResetModel();
}

// Searches depth first with its own stack, which takes the last pushed node first. Ids should
// therefore be unique: of two top-level rows with the same id, the later one is found.
PropertyRow* PropertyGridModel::FindRow(int id) const {
  std::vector<Node*> stack;
  for (const auto& root : roots_) stack.push_back(root.get());
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node->row.Id == id) return &node->row;
    for (const auto& child : node->children) stack.push_back(child.get());
  }
  return nullptr;
}

PropertyRow* PropertyGridModel::RowAt(const QModelIndex& index) const {
  return index.isValid() ? &static_cast<Node*>(index.internalPointer())->row : nullptr;
}

// Looks the address up instead of casting it, so a pointer from elsewhere, or null, gives nullptr
// without being dereferenced.
PropertyGridModel::Node* PropertyGridModel::NodeOf(const PropertyRow* row) const {
  if (row == nullptr) return nullptr;
  const auto found = nodes_.find(row);
  return found != nodes_.end() ? found->second : nullptr;
}

QModelIndex PropertyGridModel::IndexOf(const PropertyRow* row, int column) const {
  Node* node = NodeOf(row);
  return node != nullptr ? createIndex(node->index, column, node) : QModelIndex();
}

// Walks up to the root, because setData() clears the flag on direct children only; deeper rows are
// disabled through their ancestors.
bool PropertyGridModel::NodeEnabled(const PropertyRow* row) const {
  for (const Node* node = NodeOf(row); node != nullptr; node = node->parent) {
    if (!node->enabled) return false;
  }
  return true;
}

bool PropertyGridModel::CanEdit(const QModelIndex& index) const {
  const PropertyRow* row = RowAt(index);
  if (row == nullptr || index.column() != colValue || row->Disabled || !NodeEnabled(row)) return false;
  // Kind is a plain int, so the range test also keeps out numbers that are no row kind and for
  // which createEditor() has no editor.
  return row->Kind != pkNone && row->Kind != pkGroup && row->Kind != pkReadOnly && row->Kind >= 0 &&
         row->Kind <= pkNumberDefault;
}

// An edit that ends with the same value changes nothing, so opening an editor and pressing Enter
// need not mark the row.
void PropertyGridModel::Commit(const QModelIndex& index, const QVariant& value) {
  PropertyRow* row = RowAt(index);
  if (row == nullptr || row->Value == value) return;
  row->Value = value;
  row->Modified = true;
  RowChanged(NodeOf(row));
}

// Covers both columns, as a change of state can alter the colour of the caption as well as the
// value.
void PropertyGridModel::RowChanged(const Node* node) {
  emit dataChanged(createIndex(node->index, 0, const_cast<Node*>(node)),
                   createIndex(node->index, colValue, const_cast<Node*>(node)));
}

QString PropertyGridModel::ValueText(const PropertyRow& row) {
  if (row.Kind == pkGroup || row.Kind == pkReadOnly || row.Value.isNull()) return {};
  if (row.Kind == pkDate) return QLocale().toString(DateOf(row.Value), QLocale::ShortFormat);
  if (row.Value.typeId() == QMetaType::Bool) return row.Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  return row.Value.toString();
}

QModelIndex PropertyGridModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* parent_node = parent.isValid() ? static_cast<Node*>(parent.internalPointer()) : nullptr;
  const auto& siblings = parent_node != nullptr ? parent_node->children : roots_;
  if (row < 0 || row >= static_cast<int>(siblings.size()) || column < 0 || column > colValue) return {};
  return createIndex(row, column, siblings[static_cast<size_t>(row)].get());
}

QModelIndex PropertyGridModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const Node* up = static_cast<Node*>(child.internalPointer())->parent;
  // Qt expects a parent index in column 0, whichever column the child is in.
  return up != nullptr ? createIndex(up->index, 0, const_cast<Node*>(up)) : QModelIndex();
}

int PropertyGridModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(roots_.size());
  // Children hang below column 0 only, by the usual convention for Qt tree models.
  if (parent.column() != 0) return 0;
  return static_cast<int>(static_cast<Node*>(parent.internalPointer())->children.size());
}

int PropertyGridModel::columnCount(const QModelIndex&) const { return 2; }

QVariant PropertyGridModel::data(const QModelIndex& index, int role) const {
  const PropertyRow* row = RowAt(index);
  if (row == nullptr) return {};
  const bool grey = row->Disabled || !NodeEnabled(row);
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == colSetting ? row->Caption : ValueText(*row);
    case Qt::EditRole:
      return index.column() == colSetting ? QVariant(row->Caption) : row->Value;
    case Qt::CheckStateRole:
      if (index.column() == colSetting && row->HasCheck) return row->Checked ? Qt::Checked : Qt::Unchecked;
      // An empty variant, unlike Unchecked, tells the view to draw no check box at all.
      return {};
    case Qt::ForegroundRole: {
      const QPalette palette = QApplication::palette();
      // Grey comes first, so a modified row that is disabled loses its highlight.
      if (grey) return palette.color(QPalette::Disabled, QPalette::Text);
      if (index.column() == colValue && row->Modified) return palette.color(QPalette::Highlight);
      return palette.color(QPalette::WindowText);
    }
    default:
      return {};
  }
}

// Accepts check box changes only; values are stored by Commit(). Toggling a box does not set
// Modified.
bool PropertyGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  PropertyRow* row = RowAt(index);
  if (row == nullptr || role != Qt::CheckStateRole || !row->HasCheck) return false;
  Node* node = NodeOf(row);
  row->Checked = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
  // The test for children also protects front() and back() below, which are undefined on an empty
  // vector. One signal then spans the first to the last child, so that they are all repainted.
  if (row->Kind == pkGroup && !node->children.empty()) {
    for (auto& child : node->children) child->enabled = row->Checked;
    emit dataChanged(createIndex(0, 0, node->children.front().get()),
                     createIndex(node->children.back()->index, colValue, node->children.back().get()));
  }
  // The box of such a number switches its value on and off: unchecking sets Disabled, and
  // CanEdit() then refuses the cell.
  if (row->Kind == pkNumberDefault) row->Disabled = !row->Checked;
  RowChanged(node);
  return true;
}

Qt::ItemFlags PropertyGridModel::flags(const QModelIndex& index) const {
  const PropertyRow* row = RowAt(index);
  if (row == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  // Disabled does not count here, only the headings do. A number switched off by its own box thus
  // stays enabled for the view, and the user can check it again.
  if (NodeEnabled(row)) flags |= Qt::ItemIsEnabled;
  if (index.column() == colSetting && row->HasCheck) flags |= Qt::ItemIsUserCheckable;
  if (CanEdit(index)) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant PropertyGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == colSetting ? tr("Setting") : tr("Value");
}

// ---- the editors ----

TPropertyEditLink::TPropertyEditLink(PropertyGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* TPropertyEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* model = qobject_cast<const PropertyGridModel*>(index.model());
  const PropertyRow* row = model != nullptr ? model->RowAt(index) : nullptr;
  // Returning nullptr makes the view drop the edit, so the rule holds even for an edit that did
  // not come through StartEdit().
  if (row == nullptr || !model->CanEdit(index)) return nullptr;
  QWidget* editor = nullptr;
  switch (row->Kind) {
    case pkText:
      editor = new QLineEdit(parent);
      break;
    case pkNumber:
    case pkNumberDefault:
      editor = new PropertySpinEdit(parent, Bound(row->Min), Bound(row->Max));
      break;
    case pkDate: {
      auto* date = new QDateEdit(parent);
      date->setCalendarPopup(true);
      date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
      editor = date;
      break;
    }
    case pkTriState:
    case pkChoice: {
      auto* combo = new QComboBox(parent);
      combo->addItems(Lines(row->Min));
      editor = combo;
      break;
    }
    default:
      return nullptr;
  }
  // PropertyGrid::Editor() finds the widget by this name, so the two must match.
  editor->setObjectName(QStringLiteral("PropertyEditor"));
  editor->setProperty("kxKind", row->Kind);
  editor->setAutoFillBackground(true);
  return editor;
}

// The static casts here and in EditorValue() rely on createEditor() having chosen the widget by
// the same kind; a new kind needs a case in all three.
void TPropertyEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const auto* model = qobject_cast<const PropertyGridModel*>(index.model());
  const PropertyRow* row = model != nullptr ? model->RowAt(index) : nullptr;
  if (row == nullptr) return;
  const QVariant& value = row->Value;
  switch (row->Kind) {
    case pkText:
      static_cast<QLineEdit*>(editor)->setText(value.toString());
      break;
    case pkNumber:
      static_cast<QSpinBox*>(editor)->setValue(value.toInt());
      break;
    case pkNumberDefault:
      // With a default of 30, a stored 0 or null loads as 30, while a stored 45 loads as 45.
      static_cast<QSpinBox*>(editor)->setValue(value.toInt() > 0 ? value.toInt() : row->Default.toInt());
      break;
    case pkDate:
      static_cast<QDateEdit*>(editor)->setDate(DateOf(value));
      break;
    case pkTriState:
      // Ties the lines to fixed meanings: 0 is null, 1 is true, 2 is false. EditorValue() reverses
      // this, so the captions in Min must keep that order.
      static_cast<QComboBox*>(editor)->setCurrentIndex(value.isNull() ? 0 : value.toBool() ? 1 : 2);
      break;
    case pkChoice:
      static_cast<QComboBox*>(editor)->setCurrentIndex(value.isNull() ? -1 : value.toInt());
      break;
    default:
      break;
  }
}

QVariant TPropertyEditLink::EditorValue(const QWidget* editor, int kind) {
  switch (kind) {
    case pkText:
      return static_cast<const QLineEdit*>(editor)->text();
    case pkNumber:
    case pkNumberDefault:
      return static_cast<const PropertySpinEdit*>(editor)->Committed();
    case pkDate: {
      const QDate date = static_cast<const QDateEdit*>(editor)->date();
      return EncodeDate(date.year(), date.month(), date.day());
    }
    case pkTriState: {
      const int line = static_cast<const QComboBox*>(editor)->currentIndex();
      return line == 1 ? QVariant(true) : line == 2 ? QVariant(false) : QVariant();
    }
    case pkChoice: {
      const int line = static_cast<const QComboBox*>(editor)->currentIndex();
      // No selection goes back to null, matching the -1 that setEditorData() uses for a null
      // value.
      return line < 0 ? QVariant() : QVariant(line);
    }
    default:
      return {};
  }
}

void TPropertyEditLink::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* rows = qobject_cast<PropertyGridModel*>(model);
  const PropertyRow* row = rows != nullptr ? rows->RowAt(index) : nullptr;
  if (row == nullptr) return;
  // Goes to Commit() directly, since the model's setData() turns away every role but the check
  // state.
  rows->Commit(index, EditorValue(editor, row->Kind));
}

// Centres an editor that is lower than its cell: 20 pixels in a row of 30 start 5 below the top. A
// taller one is confined to the cell.
void TPropertyEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  QRect bounds = option.rect;
  const int height = editor->sizeHint().height();
  if (height < bounds.height()) {
    bounds.setTop(option.rect.top() + (option.rect.height() - height) / 2);
    bounds.setHeight(height);
  }
  editor->setGeometry(bounds);
}

bool TPropertyEditLink::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(object);
  if (editor == nullptr) return QStyledItemDelegate::eventFilter(object, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Escape belongs to the edit, not to the dialog's Cancel.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      // Accepting the override makes Qt deliver Escape as an ordinary key press to the editor,
      // where the code below handles it.
      event->accept();
      return true;
    }
  }
  if (event->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(object, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The commit has to come first, while the editor still holds the text; closing it gives the
      // widget up.
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      return true;
    case Qt::Key_Escape:
      // Closes without commitData, so the row keeps its earlier value and Modified state.
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // Returning false hands the key on to the editor: an open popup needs the arrows to move
      // within it, and Shift leaves them to the widget itself.
      if (key->modifiers().testFlag(Qt::ShiftModifier) || PopupOpen(editor)) return false;
      const int delta = key->key() == Qt::Key_Up ? -1 : 1;
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      // Moves only after the editor has been closed, and does not open a new one; the next row
      // waits for Enter or a click.
      grid_->MoveCurrent(delta);
      return true;
    }
    default:
      return QStyledItemDelegate::eventFilter(object, event);
  }
}

// ---- the grid ----

PropertyGrid::PropertyGrid(QWidget* parent) : QTreeView(parent) {
  model_ = new PropertyGridModel(this);
  setModel(model_);
  link_ = new TPropertyEditLink(this);
  setItemDelegate(link_);
  // Switches off the view's own triggers, leaving StartEdit() as the grid's one way into an edit.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setUniformRowHeights(true);
  // The edit starts once the click has been handled whole (the message the grid posts itself).
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() != PropertyGridModel::colValue) return;
    // The persistent index becomes invalid if the rows are cleared before the queued call runs,
    // and StartEdit() then simply returns.
    QMetaObject::invokeMethod(
        this, [this, target = QPersistentModelIndex(index)] { StartEdit(target); }, Qt::QueuedConnection);
  });
}

QWidget* PropertyGrid::Editor() const {
  if (!Editing()) return nullptr;
  for (QWidget* child : viewport()->findChildren<QWidget*>(QStringLiteral("PropertyEditor"), Qt::FindDirectChildrenOnly)) {
    // A closed editor may still be a child of the viewport while it awaits deletion, so hidden
    // ones are passed over.
    if (child->isVisible()) return child;
  }
  return nullptr;
}

// Takes an index in either column and moves to the value cell itself. A second request queued
// before the first has run finds Editing() true and is ignored.
void PropertyGrid::StartEdit(const QModelIndex& index) {
  if (Editing() || !index.isValid()) return;
  const QModelIndex value = index.sibling(index.row(), PropertyGridModel::colValue);
  if (!model_->CanEdit(value)) return;
  setCurrentIndex(value);
  edit(value);
}

// Only the sign of delta matters; the move is always one visible row. At the first or last row the
// current one stays, and the grid takes the focus back from the closed editor in either case.
void PropertyGrid::MoveCurrent(int delta) {
  const QModelIndex current = currentIndex();
  const QModelIndex next = delta < 0 ? indexAbove(current) : indexBelow(current);
  if (next.isValid()) setCurrentIndex(next.sibling(next.row(), PropertyGridModel::colValue));
  setFocus();
}

void PropertyGrid::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !Editing() && currentIndex().isValid()) {
    // Queued so that this key press is finished before an editor exists to receive keys. Returning
    // without the base class keeps Enter from being handled further by the view.
    QMetaObject::invokeMethod(
        this, [this, target = QPersistentModelIndex(currentIndex())] { StartEdit(target); }, Qt::QueuedConnection);
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace kx
