/*
 * Shows a list of databases or users with check boxes, writes an HTML report about the checked
 * ones and opens it. GetSettings has to run between construction and exec: it chooses the source,
 * shows the matching list and fills it. Filling stores shared pointers in databases_ or users_ and
 * puts each one's index into its tree node; generating walks the sorted rows and turns those
 * indexes back into objects. Both buttons end in Generate and differ only in where the file name
 * comes from. A change of the filter fills the list again, which checks every listed row anew.
 */
#include "console/server/report_dialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/app/icon_list.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/server/html_report.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/check_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/user.h"

namespace kx {

namespace {

// The gap in pixels on both sides of the header's check box. Painting, hit testing and the
// section's width all use it, so they stay in step.
constexpr int kBoxMargin = 4;

// A value that cannot be decoded gives a null QDateTime, which shows as an empty text, so one bad
// date does not stop the list from filling. Fractions of a second are dropped.
QDateTime ToQDateTime(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second)};
  } catch (const std::exception&) {
    return {};
  }
}

// The databases' sizes read right-aligned.
class ReportSortProxy : public SortProxy {
public:
  // Pass -1 for a list without a right-aligned column, as the users list does.
  ReportSortProxy(int right_column, QObject* parent) : SortProxy(parent), right_column_(right_column) {}
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::TextAlignmentRole && index.column() == right_column_) {
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return SortProxy::data(index, role);
  }

private:
  int right_column_;
};

// Builds one of the two lists and hands its header back through the reference. The proxy needs its
// source model before this call, because the view sorts by the first column at once.
QTreeView* ListView(QWidget* parent, const char* name, CheckHeader*& header, SortProxy* model) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QString::fromLatin1(name));
  header = new CheckHeader(view);
  header->setObjectName(QString::fromLatin1(name) + QStringLiteral("Header"));
  view->setHeader(header);
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::AscendingOrder);
  return view;
}

// An empty term is contained in every text; the callers test for it first and skip the search.
bool Contains(const std::string& text, const QString& term) {
  return QString::fromStdString(text).contains(term, Qt::CaseInsensitive);
}

// Collects the checked objects in the order the list shows them, so the user's sorting decides the
// order passed to the report. With A, B and C sorted descending and B unchecked, the result is C,
// A. The pointers are borrowed from objects and do not keep anything alive once that vector is
// cleared.
template <typename T>
std::vector<const T*> CheckedRows(const QTreeView* view, const SortProxy* sorted, const CheckTreeModel* model,
                                  const std::vector<std::shared_ptr<T>>& objects) {
  std::vector<const T*> result;
  for (int row = 0; row < sorted->rowCount(); ++row) {
    // Rows are counted in the proxy, but NodeAt expects an index of the source model, hence the
    // mapping.
    const CheckTreeModel::Node* node = model->NodeAt(sorted->mapToSource(sorted->index(row, 0)));
    if (node == nullptr || node->state != Qt::Checked) continue;
    // The node's data is the position in objects, not the row. The at call throws if the two ever
    // got out of step, instead of reading past the end.
    result.push_back(objects.at(node->data.toULongLong()).get());
  }
  (void)view;
  return result;
}

// Every column but the last (which takes the rest) as wide as its widest text.
void FitColumns(QTreeView* view) {
  for (int column = 0; column + 1 < view->model()->columnCount(); ++column) view->resizeColumnToContents(column);
}

// The box acts on the model's nodes, and those exist only for rows that passed the filter. With
// the model as context object, the connection ends when the model is destroyed.
void ConnectHeader(CheckHeader* header, CheckTreeModel* model) {
  QObject::connect(header, &CheckHeader::toggled, model, [model](bool checked) {
    if (checked) {
      model->CheckAll();
    } else {
      model->UncheckAll();
    }
  });
}

}  // namespace

// ---- the header ----

CheckHeader::CheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // A QHeaderView created by hand ignores clicks on its sections by default, and without them the
  // user could not change the sorting.
  setSectionsClickable(true);
  setSortIndicatorShown(true);
  setStretchLastSection(true);
}

// Changes only the picture and does not emit toggled, so filling a list can set the box without
// checking or unchecking the rows again.
void CheckHeader::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  viewport()->update();
}

// The box takes its size from the style and is centred vertically: a box of 14 in a header of 24
// starts at 5. The mouse handlers test against this rectangle, so it must agree with what
// paintSection draws.
QRect CheckHeader::CheckBoxRect() const {
  QStyleOptionButton option;
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  const int left = sectionViewportPosition(logicalIndex(0) == 0 ? 0 : visualIndex(0));
  return {left + kBoxMargin, (height() - box.height()) / 2, box.width(), box.height()};
}

void CheckHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const {
  // Only logical section 0 carries the box; the others keep the standard painting.
  if (logical_index != 0) {
    QHeaderView::paintSection(painter, rect, logical_index);
    return;
  }
  // The section drawn as usual with its text moved right of the box.
  QStyleOptionHeader option;
  initStyleOptionForIndex(&option, logical_index);
  option.rect = rect;
  painter->save();
  // This style element covers the section's background without its text. The text and the sort
  // arrow are therefore drawn separately below, which allows the text to be moved.
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  QStyleOptionButton box;
  const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
  box.rect = QRect(rect.left() + kBoxMargin, rect.top() + (rect.height() - indicator.height()) / 2, indicator.width(),
                   indicator.height());
  box.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
  QStyleOptionHeader label = option;
  // Leaves room for the margin, the box and a second margin: a box 16 wide moves the text by 16 +
  // 2 * 4 = 24.
  label.rect = rect.adjusted(indicator.width() + 2 * kBoxMargin, 0, 0, 0);
  style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
  // The arrow's place is computed from the full section in option, not from the narrowed label, so
  // it sits where the style puts it in other columns.
  if (option.sortIndicator != QStyleOptionHeader::None) {
    QStyleOptionHeader arrow = option;
    arrow.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, painter, this);
  }
  painter->restore();
}

// Adds the same width by which paintSection moves the text; otherwise fitting the column to its
// contents could cut off the caption.
QSize CheckHeader::sectionSizeFromContents(int logical_index) const {
  QSize size = QHeaderView::sectionSizeFromContents(logical_index);
  if (logical_index == 0) size.rwidth() += CheckBoxRect().width() + 2 * kBoxMargin;
  return size;
}

// A left press inside the box is kept from the base class, so it neither sorts the column nor
// starts a resize. The flag tells the release handler that this press was taken.
void CheckHeader::mousePressEvent(QMouseEvent* event) {
  pressed_in_box_ = event->button() == Qt::LeftButton && CheckBoxRect().contains(event->position().toPoint());
  if (pressed_in_box_) {
    event->accept();
    return;
  }
  QHeaderView::mousePressEvent(event);
}

void CheckHeader::mouseReleaseEvent(QMouseEvent* event) {
  // The base class did not see the press, so it must not see the release either. The flag is
  // cleared first, whether or not the box toggles.
  if (pressed_in_box_) {
    pressed_in_box_ = false;
    event->accept();
    // The box toggles only if the button is also released inside it; dragging out before releasing
    // cancels the click.
    if (CheckBoxRect().contains(event->position().toPoint())) {
      checked_ = !checked_;
      viewport()->update();
      // Emitted after checked_ has changed, so a receiver sees the header in its new state.
      emit toggled(checked_);
    }
    return;
  }
  QHeaderView::mouseReleaseEvent(event);
}

// ---- the dialog ----

TfrmReport::TfrmReport(const ConsoleState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmReport"));
  setWindowTitle(tr("Report Generator"));
  auto* layout = new QVBoxLayout(this);
  lblTitle = new QLabel(tr("Report"), this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont title_font = lblTitle->font();
  title_font.setPointSizeF(title_font.pointSizeF() * 1.4);
  title_font.setBold(true);
  lblTitle->setFont(title_font);
  layout->addWidget(lblTitle);
  lblText = new QLabel(tr("To generate an HTML report, select objects to include and click Generate. The report will "
                          "be displayed in the default browser."),
                       this);
  lblText->setObjectName(QStringLiteral("lblText"));
  lblText->setWordWrap(true);
  layout->addWidget(lblText);
  edtSearch = new FilterEdit(this, 200);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setPlaceholderText(tr("Filter"));
  layout->addWidget(edtSearch);

  databases_model_ = new CheckTreeModel({tr("Name"), tr("Size"), tr("Modified")}, CheckRule::Plain, this);
  // Column 1 is the size, in the order of the captions above. PopulateDBTree must supply texts and
  // sort keys in that same order.
  databases_sorted_ = new ReportSortProxy(1, this);
  databases_sorted_->setSourceModel(databases_model_);
  vtDatabases = ListView(this, "vtDatabases", hdrDatabases, databases_sorted_);
  users_model_ = new CheckTreeModel({tr("Name"), tr("Type"), tr("Description"), tr("Department")}, CheckRule::Plain,
                                    this);
  users_sorted_ = new ReportSortProxy(-1, this);
  users_sorted_->setSourceModel(users_model_);
  vtUsers = ListView(this, "vtUsers", hdrUsers, users_sorted_);
  ConnectHeader(hdrDatabases, databases_model_);
  ConnectHeader(hdrUsers, users_model_);
  layout->addWidget(vtDatabases, 1);
  layout->addWidget(vtUsers, 1);
  // Both lists share the layout; GetSettings shows the one that belongs to the source.
  vtUsers->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnGenerate = new QPushButton(tr("Generate"), this);
  btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
  btnGenerate->setDefault(true);
  btnSaveAs = new QPushButton(tr("Save as..."), this);
  btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
  btnCancel = new QPushButton(tr("Close"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnGenerate);
  buttons->addWidget(btnSaveAs);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnGenerate, &QPushButton::clicked, this, guardedSlot([this](bool) { btnGenerateClick(); }));
  connect(btnSaveAs, &QPushButton::clicked, this, guardedSlot([this](bool) { btnSaveAsClick(); }));
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtSearch, &FilterEdit::filterChanged, this, guardedSlot([this](const QString&) {
            if (source_ == ReportSource::Databases) {
              PopulateDBTree();
            } else {
              PopulateUsersTree();
            }
          }));

  // Kept as a callable member so that another way of choosing a file can be put in its place. An
  // empty result means cancelled. The default suffix completes a bare name, so "audit" becomes
  // "audit.html".
  ChooseFile = [](QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.setNameFilters({tr("HTML Files (*.html *.htm)"), tr("All Files (*)")});
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
  };

  // Without a data folder (a test or scene that set none) Generate has nowhere to write.
  if (!g_AppDataFolder.isEmpty()) {
    // FReportsDir stays empty when this branch is skipped, and the later methods use that as the
    // sign that no folder exists. The folder is created before old reports are looked for in it.
    FReportsDir = QDir(g_AppDataFolder).filePath(QStringLiteral("Reports"));
    MakeReportsDir();
    RemoveOldReports();
  }
  resize(640, 480);
}

TfrmReport::~TfrmReport() = default;

void TfrmReport::MakeReportsDir() const {
  // mkpath also succeeds for a folder that already exists, so each call sets the permissions
  // again: full access for the owner, none for others.
  if (QDir().mkpath(FReportsDir)) ::chmod(QFile::encodeName(FReportsDir).constData(), 0700);
}

void TfrmReport::RemoveOldReports() {
  // Reports last modified more than a day ago go. The iterator does not enter subfolders, and the
  // name patterns and flags keep other files and symbolic links out of the deletion.
  const QDateTime limit = QDateTime::currentDateTime().addDays(-1);
  QDirIterator it(FReportsDir, {QStringLiteral("db_report_*.html"), QStringLiteral("users_report_*.html")},
                  QDir::Files | QDir::NoSymLinks);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (info.lastModified() < limit) QFile::remove(info.filePath());
  }
}

// The name depends on source_ and on the time to the minute, in 24-hour form: a users report at
// five past two in the afternoon ends in "_14_05.html". Two reports of the same kind within one
// minute get the same name.
QString TfrmReport::ReportName() const {
  const QString prefix = source_ == ReportSource::Databases ? QStringLiteral("db_report_")
                                                            : QStringLiteral("users_report_");
  return QDir(FReportsDir)
      .filePath(prefix + Clock().toString(QStringLiteral("yyyyMMdd_hh_mm")) + QStringLiteral(".html"));
}

void TfrmReport::GetSettings(ReportSource source) {
  // Set first, because ReportName below and the filter's handler read it.
  source_ = source;
  FFileName = FReportsDir.isEmpty() ? QString() : ReportName();
  const bool databases = source == ReportSource::Databases;
  lblTitle->setText(databases ? tr("Databases report") : tr("Users report"));
  vtDatabases->setVisible(databases);
  vtUsers->setVisible(!databases);
  if (databases) {
    PopulateDBTree();
  } else {
    PopulateUsersTree();
  }
}

// Rebuilds the list from the console's state and the current filter. Checks made by the user are
// lost, as each listed row starts out checked.
void TfrmReport::PopulateDBTree() {
  const QString term = edtSearch->text().trimmed();
  databases_.clear();
  databases_model_->BeginBuild();
  const QIcon icon = SvgIcon(icoDatabases, 16);
  for (std::size_t i = 0; i < state_.Databases.Count(); ++i) {
    // The shared pointer keeps the object alive while the dialog lists it, even if the state lets
    // go of it.
    std::shared_ptr<TKVLFileObject> database = state_.Databases.Shared(i);
    if (!term.isEmpty() && !Contains(database->Name(), term)) continue;
    const QDateTime modified = ToQDateTime(database->LastModified());
    // The index stored is the size of databases_ before the object is appended, so it counts
    // listed objects only. If the filter drops the first of three, the second gets 0 and the third
    // 1.
    CheckTreeModel::Node* node = databases_model_->Add(nullptr,
                                                       {QString::fromStdString(database->Name()),
                                                        SizeText(database->Size),
                                                        QLocale().toString(modified, QLocale::ShortFormat)},
                                                       false, QVariant::fromValue<qulonglong>(databases_.size()));
    // Typed values for sorting beside the displayed texts: as numbers 900 comes before 1000, and
    // dates follow time and not their local spelling. The order must match the columns.
    node->sort_keys = {QString::fromStdString(database->Name()), QVariant::fromValue<qint64>(database->Size), modified};
    node->icon = icon;
    node->state = Qt::Checked;
    databases_.push_back(std::move(database));
  }
  databases_model_->EndBuild();
  // Brings the header in line with the rows, all of which were just checked.
  hdrDatabases->SetChecked(true);
  FitColumns(vtDatabases);
}

void TfrmReport::PopulateUsersTree() {
  const QString term = edtSearch->text().trimmed();
  users_.clear();
  users_model_->BeginBuild();
  const QIcon icon = SvgIcon(icoUsers, 16);
  for (std::size_t i = 0; i < state_.Users.Count(); ++i) {
    std::shared_ptr<TKVLUserObject> user = state_.Users.Shared(i);
    // A match in any one of the four texts keeps the user in the list.
    if (!term.isEmpty() && !Contains(user->Name(), term) && !Contains(user->Description(), term) &&
        !Contains(user->FullName, term) && !Contains(user->Department(), term)) {
      continue;
    }
    // As with the databases, the index is taken before the user is appended to users_.
    CheckTreeModel::Node* node = users_model_->Add(nullptr,
                                                   {QString::fromStdString(user->Name()), GetRolesString(user.get()),
                                                    QString::fromStdString(user->FullName),
                                                    QString::fromStdString(user->Department())},
                                                   false, QVariant::fromValue<qulonglong>(users_.size()));
    node->icon = icon;
    node->state = Qt::Checked;
    users_.push_back(std::move(user));
  }
  users_model_->EndBuild();
  hdrUsers->SetChecked(true);
  FitColumns(vtUsers);
}

// The pointers stay valid only until the list is filled again, since databases_ owns what they
// point to.
std::vector<const TKVLFileObject*> TfrmReport::CheckedDatabases() const {
  return CheckedRows(vtDatabases, databases_sorted_, databases_model_, databases_);
}

std::vector<const TKVLUserObject*> TfrmReport::CheckedUsers() const {
  return CheckedRows(vtUsers, users_sorted_, users_model_, users_);
}

void TfrmReport::GenerateDB(const QString& file_name) {
  // The kx:: prefix is required: without it the name would find this member function and not the
  // free function that builds the report. The path is converted to the file system's encoding.
  WriteReportFile(QFile::encodeName(file_name).toStdString(), kx::GenerateDB(state_, CheckedDatabases(), Clock()));
}

void TfrmReport::GenerateUsers(const QString& file_name) {
  WriteReportFile(QFile::encodeName(file_name).toStdString(), kx::GenerateUsers(state_, CheckedUsers(), Clock()));
}

// Writes the report for the current source and then opens it. Failures end in a message here and
// do not reach the button handlers, and the dialog stays open for another try.
void TfrmReport::Generate(const QString& file_name) {
  try {
    // The name is empty when there is no reports folder. Throwing sends this case through the same
    // message as a failed write.
    if (file_name.isEmpty()) throw Exception(tr("The console has no data folder.").toStdString());
    if (source_ == ReportSource::Databases) {
      GenerateDB(file_name);
    } else {
      GenerateUsers(file_name);
    }
  } catch (const std::exception& error) {
    TaskDialogRequest request;
    request.title = tr("Error generating report");
    request.instruction = tr("Error generating report");
    request.content = QString::fromStdString(error.what());
    request.icon = TaskDialogIcon::Warning;
    request.buttons = {{tr("Close"), 1}};
    CurrentUi().taskDialog(request);
    // Leaves before the opening step, so a report that failed is not shown.
    return;
  }
  // A desktop without a program for ".html" gets the report's path.
  OpenUrl(QUrl::fromLocalFile(file_name));
}

void TfrmReport::btnGenerateClick() {
  // The name is made again at each click, since the one from GetSettings carries the time the
  // dialog was set up. The folder is created again too, in case it was removed while the dialog
  // was open.
  FFileName = FReportsDir.isEmpty() ? QString() : ReportName();
  if (!FFileName.isEmpty()) MakeReportsDir();
  Generate(FFileName);
}

void TfrmReport::btnSaveAsClick() {
  // A missing callable counts as a cancelled choice, and nothing is written.
  const QString file_name = ChooseFile ? ChooseFile(this) : QString();
  if (file_name.isEmpty()) return;
  Generate(file_name);
}

// Runs the dialog modally and returns after it closes. The list has to be filled before exec,
// which blocks until then.
void ShowReport(QWidget* parent, SessionClient& session, ReportSource source) {
  TfrmReport dialog(session.State(), parent);
  dialog.GetSettings(source);
  dialog.exec();
}

// Puts the function into the table of dialogs, so callers can open the report through that table
// without knowing this dialog's class.
void RegisterReportDialog(ConsoleDialogs& dialogs) { dialogs.ShowReport = ShowReport; }

}  // namespace kx
