#pragma once
// The report generator: the databases or the users of the console's caches in a checked list,
// filtered by a search box and sorted by a header click; Generate writes the report of the
// checked rows into the console's "Reports" folder and opens it in the desktop's program for
// ".html"; Save as... writes it where the user chooses and opens it.
//
// Generated reports are not deleted when the dialog closes: the desktop's program reads the file
// after the opening call has returned. Reports older than a day go when the dialog opens. The
// folder is the owner's alone and so are the files (they list e-mail addresses and rights).

#include <QDateTime>
#include <QDialog>
#include <QHeaderView>
#include <functional>
#include <memory>
#include <vector>

#include "console/app/console_dialogs.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace kx {

class CheckTreeModel;
class ConsoleState;
class FilterEdit;
class SortProxy;
class TKVLFileObject;
class TKVLUserObject;

// A header whose first section carries a check box; a click on the box toggles it (and does not
// sort), a click elsewhere does what a header click does.
class CheckHeader : public QHeaderView {
  Q_OBJECT

public:
  explicit CheckHeader(QWidget* parent);
  bool IsChecked() const { return checked_; }
  void SetChecked(bool checked);
  // The box, in the header's coordinates.
  QRect CheckBoxRect() const;

signals:
  void toggled(bool checked);

protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
  QSize sectionSizeFromContents(int logical_index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool checked_ = true;
  bool pressed_in_box_ = false;
};

class TfrmReport : public QDialog {
  Q_OBJECT

public:
  TfrmReport(const ConsoleState& state, QWidget* parent);
  ~TfrmReport() override;

  // Chooses the collection: title, report name, the list that fits, filled.
  void GetSettings(ReportSource source);
  void PopulateDBTree();
  void PopulateUsersTree();
  // Writes the report of the checked rows, in list order, into the file.
  void GenerateDB(const QString& file_name);
  void GenerateUsers(const QString& file_name);

  // The checked rows in list order.
  std::vector<const TKVLFileObject*> CheckedDatabases() const;
  std::vector<const TKVLUserObject*> CheckedUsers() const;

  void btnGenerateClick();
  void btnSaveAsClick();

  const QString& FileName() const { return FFileName; }
  const QString& ReportsDir() const { return FReportsDir; }

  // The clock and the save dialog (tests put theirs in).
  std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
  std::function<QString(QWidget* parent)> ChooseFile;

  QLabel* lblTitle;
  QLabel* lblText;
  FilterEdit* edtSearch;
  QTreeView* vtDatabases;
  QTreeView* vtUsers;
  CheckHeader* hdrDatabases;
  CheckHeader* hdrUsers;
  QPushButton* btnGenerate;
  QPushButton* btnSaveAs;
  QPushButton* btnCancel;

private:
  QString ReportName() const;
  void Generate(const QString& file_name);
  void MakeReportsDir() const;
  void RemoveOldReports();

  const ConsoleState& state_;
  ReportSource source_ = ReportSource::Databases;
  QString FReportsDir;
  QString FFileName;
  CheckTreeModel* databases_model_;
  CheckTreeModel* users_model_;
  SortProxy* databases_sorted_;
  SortProxy* users_sorted_;
  // What the rows stand for, kept alive while the dialog is open (a reload may replace the cache).
  std::vector<std::shared_ptr<TKVLFileObject>> databases_;
  std::vector<std::shared_ptr<TKVLUserObject>> users_;
};

// Shows the dialog modally over parent for the collection.
void ShowReport(QWidget* parent, SessionClient& session, ReportSource source);
void RegisterReportDialog(ConsoleDialogs& dialogs);

}  // namespace kx
