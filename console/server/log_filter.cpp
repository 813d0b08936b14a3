/*
 * Decides which log rows the page shows and lets the user edit the criteria for it. One criteria
 * object lives for the whole process; ShowLogFilter copies it into the dialog's controls, and
 * copies the controls back only when the dialog is accepted. The two matching functions and the
 * status text are free functions that work on their arguments alone. In the dialog, the
 * constructor creates controls without texts, Retranslate fills in the texts, and UpdateEnabled
 * derives what is enabled from the switch and the two date boxes.
 */
#include "console/server/log_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

#include "console/base/console_utilities.h"
#include "console/server/log_records.h"
#include "console/widgets/toggle_switch.h"

namespace kx {

namespace {

// The switch's thumb at 96 dots per inch.
constexpr int kSwitchThumb96 = 15;
// A date of a picker is set when above this.
constexpr TDateTime kUnsetDate = 1;
// "After" shows this many days before today when not set.
constexpr int kAfterDaysBack = 7;

bool Contains(const QString& where, const QString& what) { return where.contains(what, Qt::CaseInsensitive); }

TDateTime DayOf(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

// Gives an invalid QDate for a value that cannot be decoded, so LoadCriteria can treat it as not
// set instead of passing an exception on.
QDate DateOf(TDateTime value) {
  try {
    const DateParts parts = DecodeDateTime(value);
    return {parts.year, parts.month, parts.day};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// The object is created on the first call and returned by reference, so callers both read and
// assign through it.
LogFilterCriteria& LogFilter() {
  static LogFilterCriteria criteria;
  return criteria;
}

// Active is not looked at here, so the caller decides whether the filter applies. Since one match
// is enough, Before and After do not form a range: with Before on the 17th and After on the 10th,
// every row passes through one or the other.
bool LogFilterMatches(const LogFilterCriteria& f, const TLogRecord& row) {
  // The list's first entry means any, which shifts the severities by one: criterion 4 matches rows
  // of severity 3.
  if (f.Severity > 0 && row.Severity == f.Severity - 1) return true;
  if (!f.UserName.isEmpty() && Contains(row.User, f.UserName)) return true;
  if (!f.Address.isEmpty() && Contains(row.Address, f.Address)) return true;
  if (f.EventID != 0 && row.EventID == f.EventID) return true;
  if (!f.Database.isEmpty() && Contains(row.Database, f.Database)) return true;
  // Row times carry a time of day, while the criterion is midnight. Before the 17th therefore
  // takes a row at 00:00:00 that day but not one at 08:00.
  if (f.Before > kUnsetDate && row.Time <= f.Before) return true;
  if (f.After > kUnsetDate && row.Time >= f.After) return true;
  return false;
}

bool LogSearchMatches(const QString& term, const TLogRecord& row) {
  if (term.isEmpty()) return true;
  return Contains(row.User, term) || Contains(row.Address, term) || Contains(row.Database, term) ||
         Contains(row.ObjectName, term) || Contains(row.NewObject, term) || Contains(row.Reason, term);
}

// An active filter counts as filtering even with no criterion set, so an empty log then reads "0
// of 0" instead of "No log records".
QString LogStatusText(bool filter_active, const QString& term, int matching, int total) {
  if (!filter_active && term.isEmpty()) {
    if (total > 0) return TfrmLogFilter::tr("All records | %1 total").arg(total);
    return TfrmLogFilter::tr("No log records");
  }
  return TfrmLogFilter::tr("Filtered records | %1 of %2 total").arg(matching).arg(total);
}

TfrmLogFilter::TfrmLogFilter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmLogFilter"));
  lblHeading = new QLabel(this);
  lblHeading->setObjectName(QStringLiteral("lblHeading"));
  QFont heading = lblHeading->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.2);
  lblHeading->setFont(heading);
  chkActive = new ToggleSwitch(this, kSwitchThumb96);
  chkActive->setObjectName(QStringLiteral("chkActive"));

  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  // Empty entries are added now so that Retranslate can set their texts by index. The count must
  // equal its list of severities, because setItemText does not add entries.
  for (int i = 0; i < 9; ++i) cbType->addItem(QString());
  const auto date_edit = [this](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    return edit;
  };
  const auto check = [this](const char* name) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  const auto line_edit = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  chkBefore = check("chkBefore");
  dtBefore = date_edit("dtBefore");
  chkAfter = check("chkAfter");
  dtAfter = date_edit("dtAfter");
  edtUserName = line_edit("edtUserName");
  edtAddress = line_edit("edtAddress");
  edtEventID = line_edit("edtEventID");
  // Event ids are 16-bit numbers.
  edtEventID->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edtEventID));
  edtDatabase = line_edit("edtDatabase");
  // A picker whose box is not ticked stands for no date.
  connect(chkBefore, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(chkAfter, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(chkActive, &QAbstractButton::toggled, this, [this] { UpdateEnabled(); });

  auto* grid = new QGridLayout;
  // Appends each label to labels_ in the order of the calls. Retranslate assigns captions by that
  // position, so a new or moved row needs the same change in its caption list.
  const auto row = [this, grid](QWidget* label_of, int line, QWidget* field) {
    auto* label = new QLabel(this);
    label->setBuddy(label_of);
    labels_.append(label);
    grid->addWidget(label, line, 0);
    grid->addWidget(field, line, 1);
  };
  row(cbType, 0, cbType);
  auto* before = new QHBoxLayout;
  before->addWidget(chkBefore);
  before->addWidget(dtBefore, 1);
  auto* after = new QHBoxLayout;
  after->addWidget(chkAfter);
  after->addWidget(dtAfter, 1);
  // A grid cell takes one widget here, so each tick box and its picker share a container. The
  // label's buddy is the tick box, which makes it the target of the label's shortcut.
  auto* before_box = new QWidget(this);
  before_box->setLayout(before);
  before->setContentsMargins(0, 0, 0, 0);
  auto* after_box = new QWidget(this);
  after_box->setLayout(after);
  after->setContentsMargins(0, 0, 0, 0);
  row(chkBefore, 1, before_box);
  row(chkAfter, 2, after_box);
  row(edtUserName, 3, edtUserName);
  row(edtAddress, 4, edtAddress);
  row(edtEventID, 5, edtEventID);
  row(edtDatabase, 6, edtDatabase);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(this);
  btOK = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(lblHeading, 1);
  top->addWidget(chkActive, 0, Qt::AlignVCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addWidget(buttons);
  // Both calls need every control to exist already. Loading default criteria gives the dialog a
  // defined state even if the caller loads nothing.
  Retranslate();
  LoadCriteria(LogFilterCriteria{});
  setMinimumWidth(static_cast<int>(std::lround(340 * g_ScaleFactor)));
}

void TfrmLogFilter::Retranslate() {
  setWindowTitle(tr("Filter"));
  lblHeading->setText(tr("Filter Log Entries"));
  const QStringList items{tr("Any"),     tr("Emergency"), tr("Alert"),         tr("Critical"), tr("Error"),
                          tr("Warning"), tr("Notice"),    tr("Informational"), tr("Debug")};
  // Changing the texts in place keeps the current selection, which clearing and refilling the list
  // would lose when the language changes.
  for (int i = 0; i < items.size(); ++i) cbType->setItemText(i, items[i]);
  const QStringList captions{tr("Severity:"),   tr("Before:"),   tr("After:"),   tr("User name:"),
                             tr("IP address:"), tr("Event ID:"), tr("Database:")};
  for (int i = 0; i < labels_.size(); ++i) labels_[i]->setText(captions.value(i));
  btOK->setText(tr("OK"));
  btCancel->setText(tr("Cancel"));
}

void TfrmLogFilter::UpdateEnabled() {
  const bool on = chkActive->isChecked();
  for (QWidget* control :
       std::initializer_list<QWidget*>{cbType, chkBefore, chkAfter, edtUserName, edtAddress, edtEventID, edtDatabase}) {
    control->setEnabled(on);
  }
  for (QLabel* label : labels_) label->setEnabled(on);
  // A picker needs both the switch and its own box. Turning the switch off leaves the ticks and
  // values alone, so they return when it is turned on again.
  dtBefore->setEnabled(on && chkBefore->isChecked());
  dtAfter->setEnabled(on && chkAfter->isChecked());
}

void TfrmLogFilter::LoadCriteria(const LogFilterCriteria& f) {
  chkActive->setChecked(f.Active);
  // A severity outside the list falls back to 0, any.
  cbType->setCurrentIndex(f.Severity >= 0 && f.Severity < cbType->count() ? f.Severity : 0);
  edtUserName->setText(f.UserName);
  edtAddress->setText(f.Address);
  edtEventID->setText(QString::number(f.EventID));
  edtDatabase->setText(f.Database);
  const QDate today = QDate::currentDate();
  // A date must be above the threshold and also decode to a real day; otherwise the box stays
  // unticked and the picker shows its default.
  const bool before_set = f.Before > kUnsetDate && DateOf(f.Before).isValid();
  chkBefore->setChecked(before_set);
  dtBefore->setDate(before_set ? DateOf(f.Before) : today);
  const bool after_set = f.After > kUnsetDate && DateOf(f.After).isValid();
  chkAfter->setChecked(after_set);
  dtAfter->setDate(after_set ? DateOf(f.After) : today.addDays(-kAfterDaysBack));
  // Called directly because toggled is emitted only on a change: loading the states the boxes
  // already have would not refresh anything.
  UpdateEnabled();
}

LogFilterCriteria TfrmLogFilter::StoredCriteria() const {
  LogFilterCriteria f;
  f.Active = chkActive->isChecked();
  // A combo box without a selection reports -1, which is stored as any.
  f.Severity = cbType->currentIndex() < 0 ? 0 : cbType->currentIndex();
  f.UserName = edtUserName->text();
  f.Address = edtAddress->text();
  bool ok = false;
  f.EventID = edtEventID->text().toInt(&ok);
  // The validator lets the field be empty, and empty text does not convert. It counts as 0, the
  // same as no event criterion.
  if (!ok) f.EventID = 0;
  f.Database = edtDatabase->text();
  // The picker always holds some date, so the tick alone tells whether it counts. A ticked one is
  // stored as that day's midnight.
  f.Before = chkBefore->isChecked() ? DayOf(dtBefore->date()) : 0;
  f.After = chkAfter->isChecked() ? DayOf(dtAfter->date()) : 0;
  return f;
}

// Qt sends this event when a translator is installed or removed, so an open dialog changes its
// language at once.
void TfrmLogFilter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

bool ShowLogFilter(QWidget* parent) {
  TfrmLogFilter dialog(parent);
  dialog.LoadCriteria(LogFilter());
  if (dialog.exec() != QDialog::Accepted) return false;
  // The whole object is replaced, including criteria entered while the switch is off; they are
  // there again when the dialog is next opened.
  LogFilter() = dialog.StoredCriteria();
  return true;
}

}  // namespace kx
