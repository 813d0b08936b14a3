#pragma once
// The Log page: the server's log file read on this machine, one line per row in ten columns,
// narrowed by the search box or by the advanced filter, and exported as CSV or XML. The file is
// the one the server names (or one the user opens); the page reads it again for every new
// search term.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "console/app/base_form.h"
#include "console/server/log_export.h"
#include "console/server/log_records.h"

class QAction;
class QLocale;
class QTableView;

namespace kx {

class LogFilterProxy;
class MainForm;
class SortProxy;

// Makes the Log page the log section's page (before the main window is built).
void RegisterLogPage();

// The time column's format: the locale's short date and long time, without the time zone that
// Linux locales add to the long time (the log's times are shown as written).
QString LogTimeFormat(const QLocale& locale);

// The rows of a log: the records and which of them the filter shows.
class LogModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column {
    colSeverity,
    colTime,
    colUser,
    colAddress,
    colEventID,
    colEvent,
    colDatabase,
    colObject,
    colNewObject,
    colReason,
    colCount
  };

  explicit LogModel(QObject* parent = nullptr);

  void Reset(std::vector<TLogRecord> records);
  void Clear();
  // Captions and texts in the current language.
  void Retranslate();
  const std::vector<TLogRecord>& Records() const { return records_; }
  // Whether the filter shows the row (every row after a reset).
  bool Shown(int row) const { return shown_[static_cast<std::size_t>(row)] != 0; }
  // One flag per record.
  void SetShown(std::vector<char> shown);

  // The text a cell shows.
  QString CellText(const TLogRecord& record, int column) const;
  static QString Caption(int column);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<TLogRecord> records_;
  std::vector<char> shown_;
  QString time_format_;
  mutable std::array<QIcon, 6> icons_;
};

class TfrmLog : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmLog(MainForm& main);
  ~TfrmLog() override;

  QTableView* vtLog;
  QAction* acOpenLog;
  QAction* acExportLog;
  QAction* acAdvancedFilter;
  QAction* acClearLog;
  QAction* acSystemLog;

  // The file dialogs; tests put their own in place. Open: the chosen file, empty for none. Save:
  // the chosen file and the index of the chosen filter; it asks before it replaces a file.
  std::function<QString(QWidget* parent, const QString& filter)> OpenLogFile;
  std::function<QString(QWidget* parent, const QStringList& filters, int& chosen)> SaveLogFile;
  // The advanced filter's dialog (ShowLogFilter unless a test sets another).
  std::function<bool(QWidget* parent)> EditFilter;

  // Reads the file into the grid: a missing file leaves it empty and the status line as it was;
  // an unreadable one keeps the rows read and shows why.
  void LoadSysLog2(const QString& AFileName);
  // Shows the rows that the advanced filter (when active) or the search term admits.
  void ApplyFilter();
  // Reads the current log file again.
  void PopulateList() override;
  // Empties the grid and forgets the current log file.
  void ClearList() override;
  void ArrangeButtons() override;

  void acOpenLogExecute();
  void acExportLogExecute();
  void acAdvancedFilterExecute();
  // Writes every row, hidden ones included, in the grid's order; a failure is shown.
  bool ExportLog(const QString& file_name, bool xml);
  LogTable ExportTable() const;

  LogModel& Model() const { return *model_; }
  // The rows the grid shows now, in its order.
  int ShownCount() const;

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  bool MayExport() const;

  MainForm& main_;
  LogModel* model_;
  SortProxy* sorted_;
  LogFilterProxy* filtered_;
};

}  // namespace kx
