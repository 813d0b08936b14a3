#pragma once
// The log page's advanced filter: one set of criteria for the console process (kept across
// log-offs, never saved), the test of a row against them, the free-text search the page uses
// while it is off, and the dialog that edits them.

#include <QDialog>
#include <QString>

#include "core/base/date_time.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

class ToggleSwitch;
struct TLogRecord;

struct LogFilterCriteria {
  bool Active = false;
  int Severity = 0;  // 0 any, else the severity + 1
  QString UserName;
  QString Address;
  int EventID = 0;  // 0: none
  QString Database;
  TDateTime Before = 0;  // a day at 00:00; 0: not set
  TDateTime After = 0;
  bool operator==(const LogFilterCriteria&) const = default;
};

// The criteria of this console process.
LogFilterCriteria& LogFilter();

// The criteria are alternatives: a row passes when any criterion that is set holds for it (texts
// are contained, letter case ignored; Before and After include their day's 00:00). A row passes no
// filter without a criterion.
bool LogFilterMatches(const LogFilterCriteria& filter, const TLogRecord& row);
// The search term (letter case ignored) in the row's user, address, database, object, new object
// or reason; an empty term finds every row.
bool LogSearchMatches(const QString& term, const TLogRecord& row);

// The page's status line after filtering.
QString LogStatusText(bool filter_active, const QString& term, int matching, int total);

// The dialog "Filter": loads the criteria, stores them on OK only.
class TfrmLogFilter : public QDialog {
  Q_OBJECT

public:
  explicit TfrmLogFilter(QWidget* parent = nullptr);

  ToggleSwitch* chkActive;
  QLabel* lblHeading;
  QComboBox* cbType;
  QCheckBox* chkBefore;
  QDateEdit* dtBefore;
  QCheckBox* chkAfter;
  QDateEdit* dtAfter;
  QLineEdit* edtUserName;
  QLineEdit* edtAddress;
  QLineEdit* edtEventID;
  QLineEdit* edtDatabase;
  QPushButton* btOK;
  QPushButton* btCancel;

  // The controls from the criteria; today and a week before for dates that are not set.
  void LoadCriteria(const LogFilterCriteria& filter);
  LogFilterCriteria StoredCriteria() const;

protected:
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  void UpdateEnabled();
  QList<QLabel*> labels_;
};

// Shows the dialog over the criteria of the process; true (and the criteria stored) on OK.
bool ShowLogFilter(QWidget* parent);

}  // namespace kx
