/*
 * Shows a server log as a grid that can be sorted, filtered and exported. Records pass through
 * three layers: LogModel keeps them in the order read, with one shown flag per record; a SortProxy
 * orders them all; LogFilterProxy then drops the rows whose flag is 0 before the view sees them.
 * Loading a file replaces the records, which marks them all as shown, and ApplyFilter then sets
 * the flags from the advanced filter or the search term. New flags take effect only after a
 * refilter. Export reads the sorted layer, so hidden rows are written too.
 */
#include "console/server/log_page.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/server/log_filter.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/sort_helpers.h"

namespace kx {

namespace {

// The severity whose rows are drawn red.
constexpr std::uint16_t kAlertSeverity = 1;

// The picture of a severity: Emergency, Alert, Critical and Error, Warning, Debug, the rest.
int IconGroup(std::uint16_t severity) {
  // The result indexes both the looks table in DrawSeverityIcon and the model's six cached icons,
  // so it must stay within 0 to 5. Severities 2 and 3 share picture 2; 5, 6 and anything above 7
  // get picture 5.
  switch (severity) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 3;
    case 7: return 4;
    default: return 5;
  }
}

QIcon DrawSeverityIcon(int group, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel on each side so that the smoothed edges are not cut off at the pixmap's
  // border.
  const QRectF box(1, 1, size - 2, size - 2);
  struct Look {
    QColor fill;
    QColor ink;
    const char* mark;
  };
  // Indexed by the result of IconGroup: the order here must follow the order there.
  static const Look looks[] = {
      {QColor(0x8B, 0x00, 0x00), Qt::white, "!!"},  {QColor(0xD3, 0x2F, 0x2F), Qt::white, "!"},
      {QColor(0xE6, 0x4A, 0x19), Qt::white, "x"},   {QColor(0xF9, 0xA8, 0x25), Qt::black, "!"},
      {QColor(0x75, 0x75, 0x75), Qt::white, "..."}, {QColor(0x19, 0x76, 0xD2), Qt::white, "i"}};
  const Look& look = looks[group];
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.fill);
  if (group == 0) {
    // An octagon.
    const qreal c = box.width() * 0.29;
    // Each corner is cut by 0.29 of the width, which makes the octagon nearly regular: at size 16
    // the box is 14 wide and the cut 4.06, so the straight sides are 5.88 long and the slanted
    // ones about 5.74.
    QPainterPath path;
    path.moveTo(box.left() + c, box.top());
    path.lineTo(box.right() - c, box.top());
    path.lineTo(box.right(), box.top() + c);
    path.lineTo(box.right(), box.bottom() - c);
    path.lineTo(box.right() - c, box.bottom());
    path.lineTo(box.left() + c, box.bottom());
    path.lineTo(box.left(), box.bottom() - c);
    path.lineTo(box.left(), box.top() + c);
    path.closeSubpath();
    painter.drawPath(path);
  } else if (group == 3) {
    QPainterPath path;
    path.moveTo(box.center().x(), box.top());
    path.lineTo(box.right(), box.bottom());
    path.lineTo(box.left(), box.bottom());
    path.closeSubpath();
    painter.drawPath(path);
  } else if (group == 4) {
    painter.drawRoundedRect(box, size / 5.0, size / 5.0);
  } else {
    painter.drawEllipse(box);
  }
  QFont font = QApplication::font();
  font.setBold(true);
  // At size 16 the mark is 9 pixels high (9.92 cut down); below size 10 the minimum of 6 takes
  // over.
  font.setPixelSize(std::max(6, static_cast<int>(size * 0.62)));
  painter.setFont(font);
  painter.setPen(look.ink);
  QRectF text_box = box;
  // The triangle is narrow at the top, so the mark is centred in a box that starts lower: at size
  // 16 its top moves from 1 to 4.2.
  if (group == 3) text_box.setTop(box.top() + size * 0.2);
  painter.drawText(text_box, Qt::AlignCenter, QString::fromLatin1(look.mark));
  // Painting ends before the icon takes its copy of the pixmap, so no painter is still active on
  // it.
  painter.end();
  return QIcon(pixmap);
}

// A value that cannot be decoded gives an invalid QDateTime, which QLocale turns into an empty
// text, so one bad stamp does not stop the grid or an export. Fractions of a second are dropped.
QDateTime ToQDateTime(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
  } catch (const std::exception&) {
    return {};
  }
}

// The path with the suffix (".csv") added unless it ends with it already, letter case ignored.
QString WithSuffix(const QString& path, const QString& suffix) {
  // With ".csv", "a.CSV" stays as it is and "a.txt" becomes "a.txt.csv": another suffix is kept,
  // not replaced.
  if (path.endsWith(suffix, Qt::CaseInsensitive)) return path;
  return path + suffix;
}

}  // namespace

// The filter's view of the sorted rows: hides the rows the filter does not show. Sorting is the
// sorted model's: a click on a header sorts every row, hidden ones included, so that the export
// follows the grid's order.
class LogFilterProxy : public QSortFilterProxyModel {
public:
  LogFilterProxy(LogModel& model, SortProxy& sorted, QObject* parent)
      : QSortFilterProxyModel(parent), model_(model), sorted_(sorted) {
    setSourceModel(&sorted);
  }
  // LogModel::SetShown emits no signal, so this must be called after it for the new flags to reach
  // the grid.
  void Refilter() { invalidateFilter(); }
  // The view calls this on a header click. Passing it on leaves this proxy unsorted itself, so it
  // keeps the order of the sorted model.
  void sort(int column, Qt::SortOrder order) override { sorted_.sort(column, order); }

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // The row given here is a position in the sorted order, while the flags are kept per record,
    // so it is mapped back to the record's row first.
    const QModelIndex source = sorted_.mapToSource(sorted_.index(row, 0, parent));
    return source.isValid() && model_.Shown(source.row());
  }

private:
  LogModel& model_;
  SortProxy& sorted_;
};

void RegisterLogPage() {
  RegisterPageFactory(MainForm::secLog, [](MainForm& main) { return std::make_unique<TfrmLog>(main); });
}

QString LogTimeFormat(const QLocale& locale) {
  // The zone letters ("t" ... "tttt") outside quoted text, with the blank before them.
  const QString time = locale.timeFormat(QLocale::LongFormat);
  QString kept;
  bool quoted = false;
  for (qsizetype i = 0; i < time.size(); ++i) {
    const QChar c = time[i];
    // The quote itself is kept, as it belongs to the format. A doubled quote, which stands for a
    // literal one, flips the flag twice and so changes nothing.
    if (c == u'\'') quoted = !quoted;
    // For "HH:mm:ss tttt" the first t removes the blank already kept and the other three are just
    // skipped, which leaves "HH:mm:ss".
    if (!quoted && c == u't') {
      while (kept.endsWith(u' ')) kept.chop(1);
      continue;
    }
    kept += c;
  }
  // Trimming covers a format that begins with the zone, where the blank after it would remain in
  // front.
  return locale.dateFormat(QLocale::ShortFormat) + u' ' + kept.trimmed();
}

LogModel::LogModel(QObject* parent) : QAbstractTableModel(parent), time_format_(LogTimeFormat(QLocale())) {}

void LogModel::Reset(std::vector<TLogRecord> records) {
  beginResetModel();
  records_ = std::move(records);
  // The flags must match the new records before the reset ends, because from then on the proxies
  // may ask Shown for any new row.
  shown_.assign(records_.size(), 1);
  time_format_ = LogTimeFormat(QLocale());
  endResetModel();
}

void LogModel::Clear() { Reset({}); }

void LogModel::Retranslate() {
  time_format_ = LogTimeFormat(QLocale());
  emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
  // Guarded because an empty model has no last row to name in the signal.
  if (!records_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

void LogModel::SetShown(std::vector<char> shown) {
  // Keeps one flag per record whatever the caller passes: missing flags count as shown and surplus
  // ones are cut off.
  shown.resize(records_.size(), 1);
  shown_ = std::move(shown);
}

QString LogModel::Caption(int column) {
  switch (column) {
    case colSeverity: return TfrmLog::tr("Severity");
    case colTime: return TfrmLog::tr("Date and time");
    case colUser: return TfrmLog::tr("User name");
    case colAddress: return TfrmLog::tr("Address");
    case colEventID: return TfrmLog::tr("Event ID");
    case colEvent: return TfrmLog::tr("Event description");
    case colDatabase: return TfrmLog::tr("Database");
    case colObject: return TfrmLog::tr("Object");
    case colNewObject: return TfrmLog::tr("New object");
    case colReason: return TfrmLog::tr("Reason");
    default: return {};
  }
}

// Both the grid and ExportTable take their texts from here, so a change to a cell's text also
// changes the exported files.
QString LogModel::CellText(const TLogRecord& r, int column) const {
  switch (column) {
    case colSeverity: return SeveretyToStr(r.Severity);
    case colTime: {
      // A stamp that could not be read shows nothing rather than the first day of the calendar.
      if (r.Time == 0) return {};
      return QLocale().toString(ToQDateTime(r.Time), time_format_);
    }
    case colUser: return r.User;
    case colAddress: return r.Address;
    case colEventID: return QString::number(r.EventID);
    case colEvent: return EventIdToStr(r.EventID);
    case colDatabase: return r.Database;
    case colObject: return r.ObjectName;
    case colNewObject: return r.NewObject;
    case colReason: return r.Reason;
    default: return {};
  }
}

int LogModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so any valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int LogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant LogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TLogRecord& r = records_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return CellText(r, index.column());
    case SortKeyRole:
      switch (index.column()) {
        case colSeverity: return int(r.Severity);
        // Ascending shows the last line first.
        case colTime: return -qlonglong(r.LineIndex);
        case colEventID: return int(r.EventID);
        default: return {};
      }
    case Qt::DecorationRole: {
      if (index.column() != colSeverity) return {};
      // Each picture is drawn when first needed and then reused for the rows of its group. It
      // keeps the scale factor in force at that moment.
      QIcon& icon = icons_[static_cast<std::size_t>(IconGroup(r.Severity))];
      if (icon.isNull()) {
        const int size = static_cast<int>(std::lround(16 * g_ScaleFactor));
        icon = DrawSeverityIcon(IconGroup(r.Severity), size);
      }
      return icon;
    }
    case Qt::ForegroundRole:
      if (r.Severity == kAlertSeverity) return QColor(Qt::red);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == colEventID) return QVariant(Qt::AlignCenter);
      return {};
    default: return {};
  }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return Caption(section);
  if (role == Qt::TextAlignmentRole && section == colEventID) return QVariant(Qt::AlignCenter);
  return {};
}

TfrmLog::TfrmLog(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmLog"));
  Image1->setPixmap(SvgIcon(icoLog, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));
  model_ = new LogModel(this);
  sorted_ = new SortProxy(this);
  // The chain is built from the bottom up: LogFilterProxy keeps references to both models and
  // takes the sorted one as its source in its constructor.
  sorted_->setSourceModel(model_);
  filtered_ = new LogFilterProxy(*model_, *sorted_, this);

  vtLog = new QTableView(pnlClient);
  vtLog->setObjectName(QStringLiteral("vtLog"));
  vtLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtLog->setSelectionMode(QAbstractItemView::SingleSelection);
  vtLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtLog->setShowGrid(false);
  vtLog->setWordWrap(false);
  vtLog->verticalHeader()->hide();
  vtLog->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  vtLog->verticalHeader()->setDefaultSectionSize(vtLog->fontMetrics().height() + 6);
  // The model comes before the sorting and the column widths, since the header has no columns to
  // size without it.
  vtLog->setModel(filtered_);
  vtLog->setSortingEnabled(true);
  // Ascending on the time column means the last line of the file on top.
  vtLog->sortByColumn(LogModel::colTime, Qt::AscendingOrder);
  vtLog->horizontalHeader()->setSectionsMovable(true);
  vtLog->horizontalHeader()->setStretchLastSection(true);
  vtLog->horizontalHeader()->setHighlightSections(false);
  const int icon = static_cast<int>(std::lround(16 * g_ScaleFactor));
  vtLog->setIconSize(QSize(icon, icon));
  struct Width {
    int column;
    int width;
  };
  // The reason column has no width here because the last section stretches over the space left.
  // The widths are for scale 1: at 1.5 the 120 becomes 180.
  for (const Width w :
       {Width{LogModel::colSeverity, 120}, Width{LogModel::colTime, 150}, Width{LogModel::colUser, 110},
        Width{LogModel::colAddress, 100}, Width{LogModel::colEventID, 70}, Width{LogModel::colEvent, 200},
        Width{LogModel::colDatabase, 110}, Width{LogModel::colObject, 110}, Width{LogModel::colNewObject, 110}}) {
    vtLog->setColumnWidth(w.column, static_cast<int>(std::lround(w.width * g_ScaleFactor)));
  }
  ClientLayout()->addWidget(vtLog, 1);

  // The actions get no text here; Retranslate sets it, so that it can follow a change of language.
  const auto make = [this](const char* name, QKeySequence shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The page's commands act while the page is shown, not from another page of the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
  };
  acOpenLog = make("acOpenLog", QKeySequence(Qt::CTRL | Qt::Key_O));
  acExportLog = make("acExportLog", QKeySequence(Qt::CTRL | Qt::Key_S));
  acAdvancedFilter = make("acAdvancedFilter", QKeySequence());
  acAdvancedFilter->setCheckable(true);
  acClearLog = make("acClearLog", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
  acSystemLog = make("acSystemLog", QKeySequence());
  // The folded side menu shows only the icons: every command has one.
  const QStyle& style = *QApplication::style();
  acOpenLog->setIcon(style.standardIcon(QStyle::SP_DialogOpenButton));
  acExportLog->setIcon(style.standardIcon(QStyle::SP_DialogSaveButton));
  acAdvancedFilter->setIcon(style.standardIcon(QStyle::SP_FileDialogContentsView));
  acClearLog->setIcon(style.standardIcon(QStyle::SP_DialogResetButton));
  acSystemLog->setIcon(SvgIcon(icoLog, main.MediumIconSize()));

  AddPageAction(acOpenLog, [] { return true; });
  // Export and clear share one condition: a logged-in server administrator and at least one
  // record.
  AddPageAction(acExportLog, [this] { return MayExport(); });
  AddPageAction(acAdvancedFilter, [] { return true; });
  AddPageAction(acClearLog, [this] { return MayExport(); });
  AddPageAction(acSystemLog, [this] { return main_.acSystemLog->isEnabled(); });

  OpenLogFile = [](QWidget* parent, const QString& filter) {
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("log"));
    // A cancelled dialog gives an empty name, which acOpenLogExecute takes as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  };
  SaveLogFile = [](QWidget* parent, const QStringList& filters, int& chosen) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    // Set only when the dialog is accepted. A filter not found in the list would give -1, which
    // the caller treats as CSV, since only 1 means XML.
    chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    return dialog.selectedFiles().constFirst();
  };
  EditFilter = [](QWidget* parent) { return ShowLogFilter(parent); };

  connect(acOpenLog, &QAction::triggered, this, guardedSlot([this](bool) { acOpenLogExecute(); }));
  connect(acExportLog, &QAction::triggered, this, guardedSlot([this](bool) { acExportLogExecute(); }));
  connect(acAdvancedFilter, &QAction::triggered, this, guardedSlot([this](bool) { acAdvancedFilterExecute(); }));
  connect(acClearLog, &QAction::triggered, this, [this] { ClearList(); });
  connect(acSystemLog, &QAction::triggered, this, [this] { main_.acSystemLog->trigger(); });

  ConnectList(vtLog, nullptr);
  connect(vtLog, &QAbstractItemView::clicked, this, [this] { ArrangeButtons(); });
  // Needs the actions and the models to exist already: it sets the texts of the former and filters
  // the latter.
  Retranslate();
  ArrangeButtons();
}

TfrmLog::~TfrmLog() = default;

void TfrmLog::Retranslate() {
  lblHeader->setText(tr("Log").toUpper());
  acOpenLog->setText(tr("Open log"));
  acExportLog->setText(tr("Export log"));
  acAdvancedFilter->setText(tr("Advanced filter"));
  acClearLog->setText(tr("Clear log"));
  acSystemLog->setText(tr("System log"));
  for (QAction* action : {acOpenLog, acExportLog, acAdvancedFilter, acClearLog, acSystemLog}) {
    action->setToolTip(action->text());
  }
  RefreshButtons();
  // The captions and the time format follow the language.
  model_->Retranslate();
  // Run again so that the status line is also rebuilt after a change of language.
  ApplyFilter();
}

bool TfrmLog::MayExport() const {
  const ConsoleState& state = main_.State();
  // Counts all records, not just the shown ones: a filter that hides every row still leaves the
  // export available, as the export includes hidden rows.
  return state.LoggedIn && state.RoleServerAdmin && model_->rowCount() > 0;
}

void TfrmLog::ArrangeButtons() {
  TfrmBaseForm::ArrangeButtons();
  // A click toggles the checkable action by itself, even if the dialog is then cancelled; this
  // puts the mark back to the filter's real state.
  acAdvancedFilter->setChecked(LogFilter().Active);
  // ApplyFilter ignores the search term while the advanced filter is active, so the box is
  // disabled for that time.
  edtSearch->setEnabled(!LogFilter().Active);
}

void TfrmLog::LoadSysLog2(const QString& AFileName) {
  // Emptied before the file is looked for, so that a missing file does not leave the rows of the
  // previous one on screen.
  model_->Clear();
  const qint64 limit = MaxLogFileBytes(RegistryIni(main_.SettingsFile()));
  if (!QFileInfo::exists(AFileName)) {
    ArrangeButtons();
    return;
  }
  // Override cursors stack, so this one must be restored exactly once on each way out: in the
  // catch block or after it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  LogFileContents contents;
  try {
    vtLog->setUpdatesEnabled(false);
    // Remembered before the read, so PopulateList can try the same file again even if the read
    // throws.
    main_.State().LogFileName = AFileName;
    contents = ReadLogFile(AFileName, limit);
    model_->Reset(std::move(contents.records));
    // Done while updates are still off, so the unfiltered rows are not painted in between.
    ApplyFilter();
  } catch (...) {
    vtLog->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    throw;
  }
  vtLog->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
  // Selects the top row of the filtered grid; with the default order that is the latest line
  // shown.
  if (filtered_->rowCount() > 0) {
    const QModelIndex first = filtered_->index(0, 0);
    vtLog->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vtLog->scrollTo(first);
  }
  ArrangeButtons();
  // Comes last, so that the warning appears over a finished grid with the normal cursor. The rows
  // read before the error are already in place.
  if (!contents.error.isEmpty()) {
    CurrentUi().warning(tr("Error loading log:") + u'\n' + AFileName + u'\n' + contents.error);
  }
}

void TfrmLog::ApplyFilter() {
  const LogFilterCriteria& filter = LogFilter();
  const std::vector<TLogRecord>& records = model_->Records();
  // Indexed by record, not by grid row, so the flags stay right when the user sorts differently.
  std::vector<char> shown(records.size(), 0);
  int matching = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The two criteria do not combine: an active advanced filter decides alone, otherwise the
    // search term does.
    const bool match = filter.Active ? LogFilterMatches(filter, records[i]) : LogSearchMatches(FSearchTerm, records[i]);
    shown[i] = match ? 1 : 0;
    if (match) ++matching;
  }
  model_->SetShown(std::move(shown));
  filtered_->Refilter();
  SetStatus(LogStatusText(filter.Active, FSearchTerm, matching, static_cast<int>(records.size())));
}

void TfrmLog::PopulateList() { LoadSysLog2(main_.State().LogFileName); }

void TfrmLog::ClearList() {
  model_->Clear();
  // Without this, showEvent would find the grid empty and load the cleared file again.
  main_.State().LogFileName.clear();
  SetStatus(QString());
  ArrangeButtons();
}

int TfrmLog::ShownCount() const { return filtered_->rowCount(); }

void TfrmLog::acOpenLogExecute() {
  if (!OpenLogFile) return;
  const QString file = OpenLogFile(this, tr("Log Files (*.log)"));
  if (!file.isEmpty()) LoadSysLog2(file);
}

void TfrmLog::acExportLogExecute() {
  // The condition is tested here too, so a direct call obeys the same rule as the command.
  if (!SaveLogFile || !MayExport()) return;
  // The order matters: index 1 is taken as XML below.
  const QStringList filters{tr("CSV File (*.csv)"), tr("XML File (*.xml)")};
  int chosen = 0;
  const QString picked = SaveLogFile(this, filters, chosen);
  if (picked.isEmpty()) return;
  const bool xml = chosen == 1;
  // The chosen filter decides the format, not the typed suffix: "a.xml" with the CSV filter is
  // saved as "a.xml.csv".
  const QString file = WithSuffix(picked, xml ? QStringLiteral(".xml") : QStringLiteral(".csv"));
  // The dialog asked about the name it was given, not about the one with the suffix added.
  if (file != picked && QFileInfo::exists(file) &&
      !CurrentUi().confirm(tr("%1 already exists.\nDo you want to replace it?").arg(file))) {
    return;
  }
  ExportLog(file, xml);
}

LogTable TfrmLog::ExportTable() const {
  LogTable table;
  for (int column = 0; column < LogModel::colCount; ++column) table.captions.append(LogModel::Caption(column));
  const std::vector<TLogRecord>& records = model_->Records();
  table.rows.reserve(records.size());
  for (int row = 0; row < sorted_->rowCount(); ++row) {
    // Walks the sorted rows and maps each back to its record: if record 4 is on top of the sorted
    // order, it becomes row 0 of the table. Going through filtered_ instead would lose the hidden
    // rows.
    const TLogRecord& record = records[static_cast<std::size_t>(sorted_->mapToSource(sorted_->index(row, 0)).row())];
    QStringList cells;
    for (int column = 0; column < LogModel::colCount; ++column) cells.append(model_->CellText(record, column));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

bool TfrmLog::ExportLog(const QString& file_name, bool xml) {
  // Building the table and writing the file are both covered: an exception from either is shown as
  // a warning and gives false.
  try {
    const LogTable table = ExportTable();
    SaveLogExport(file_name, xml ? LogXml(table) : LogCsv(table));
    return true;
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromStdString(error.what()));
    return false;
  }
}

void TfrmLog::acAdvancedFilterExecute() {
  // An unset hook counts as a cancelled dialog.
  const bool confirmed = EditFilter && EditFilter(this);
  if (confirmed) {
    // Both the box and the stored term are emptied, so an old search does not come back when the
    // advanced filter is switched off.
    if (LogFilter().Active) {
      edtSearch->clear();
      FSearchTerm.clear();
    }
    ApplyFilter();
  }
  // Also needed after a cancel, to undo the toggle that the click made on the action.
  ArrangeButtons();
}

void TfrmLog::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  // Reads the file only while the grid is empty: coming back to a filled page keeps its rows, and
  // an empty one tries again each time it is shown.
  if (model_->rowCount() == 0) PopulateList();
  ArrangeButtons();
}

void TfrmLog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  TfrmBaseForm::changeEvent(event);
}

}  // namespace kx
