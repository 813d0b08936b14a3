#include "console/app/dashboard_page.h"

#include <openssl/crypto.h>

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"

namespace kx {

namespace {

const QString kLoginSection = QStringLiteral("Login");
// The port a card without a usable port number connects to.
constexpr int kFallbackPort = 25015;
constexpr int kKeyColumnWidth = 200;
constexpr int kRowHeight = 26;
// Marks a status row drawn as a warning.
constexpr int kWarningRole = Qt::UserRole + 1;

int DashboardScaled(int value) { return static_cast<int>(std::lround(value * g_ScaleFactor)); }

// Overwrites our own copy of a secret (a copy shared with another string is detached first,
// so a shared buffer has to be wiped by its last holder).
void WipeText(QString& text) {
  if (text.isEmpty()) return;
  text.detach();
  OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

// The status tree's rows: fixed height, grid lines, and neither a focus rectangle nor a
// selection drawn.
class StatusDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(DashboardScaled(kRowHeight));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    QStyledItemDelegate::paint(painter, plain, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
};

QString StartedAtText(TDateTime value) {
  const DateParts parts = DecodeDateTime(value);
  // The server's wall-clock time as it sent it: shown without a time zone's conversion, which
  // would move a time in a daylight-saving gap (and asks the zone database at every refresh).
  const QDateTime when(QDate(parts.year, parts.month, parts.day), QTime(parts.hour, parts.minute, parts.second),
                       Qt::UTC);
  return QLocale().toString(when, QLocale::ShortFormat);
}

}  // namespace

void RegisterDashboardPage() {
  RegisterPageFactory(MainForm::secRoot, [](MainForm& main) {
    auto page = std::make_unique<TfrmDashboard>(main);
    // The main window refreshes its status (a session began or ended, the server's information
    // came) through this hook; the page lives as long as the window.
    QPointer<TfrmDashboard> dashboard(page.get());
    main.OnRefreshDashboard = [dashboard] {
      if (dashboard) dashboard->UpdateStatus();
    };
    return page;
  });
}

int CardPort(const QString& text) {
  bool number = false;
  const int port = text.trimmed().toInt(&number, 10);
  // A number no port can have is as unusable as letters.
  return number && port > 0 && port <= 65535 ? port : kFallbackPort;
}

CardEnter CardEnterAction(CardBox box, bool password_empty, bool login_running) {
  // While a log-in runs, Enter must not cancel it through the button.
  if (login_running) return CardEnter::None;
  switch (box) {
    case CardBox::Login: return password_empty ? CardEnter::FocusPassword : CardEnter::LogIn;
    case CardBox::Password: return password_empty ? CardEnter::None : CardEnter::LogIn;
    case CardBox::Server:
    case CardBox::Port: return CardEnter::LogIn;
  }
  return CardEnter::None;
}

TfrmDashboard::TfrmDashboard(MainForm& main) : TfrmBaseForm(nullptr), main_(main) {
  setObjectName(QStringLiteral("frmDashboard"));
  // The page has no side menu, no search and no menu button.
  SplitView1->hide();
  pnlToolbar->hide();
  btnMenu->hide();
  Image1->setPixmap(SvgIcon(icoServer, main.ToolbarIconSize()).pixmap(main.ToolbarIconSize()));
  // The first-start note is long: it wraps rather than being cut off.
  lblStatus->setWordWrap(true);

  CardPanel1 = new QStackedWidget(pnlClient);
  CardPanel1->setObjectName(QStringLiteral("CardPanel1"));
  CardLogin = new QWidget(CardPanel1);
  CardLogin->setObjectName(QStringLiteral("CardLogin"));
  CardDashboard = new QWidget(CardPanel1);
  CardDashboard->setObjectName(QStringLiteral("CardDashboard"));
  CardPanel1->addWidget(CardLogin);
  CardPanel1->addWidget(CardDashboard);
  ClientLayout()->addWidget(CardPanel1, 1);

  // The log-in card: one panel, centred whatever the card's size.
  auto* panel = new QFrame(CardLogin);
  panel->setFrameShape(QFrame::StyledPanel);
  pnlLogin = panel;
  pnlLogin->setObjectName(QStringLiteral("pnlLogin"));
  pnlLogin->setMinimumWidth(DashboardScaled(300));
  imgLogin = new QLabel(pnlLogin);
  imgLogin->setObjectName(QStringLiteral("imgLogin"));
  imgLogin->setPixmap(SvgIcon(icoServer, main.MediumIconSize()).pixmap(main.MediumIconSize()));
  Label2 = new QLabel(pnlLogin);
  Label2->setObjectName(QStringLiteral("Label2"));
  QFont title = Label2->font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.2);
  Label2->setFont(title);
  edServer = new QLineEdit(pnlLogin);
  edServer->setObjectName(QStringLiteral("edServer"));
  edPort = new QLineEdit(pnlLogin);
  edPort->setObjectName(QStringLiteral("edPort"));
  edPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edPort));
  edLogin = new QLineEdit(pnlLogin);
  edLogin->setObjectName(QStringLiteral("edLogin"));
  edLogin->addAction(SvgIcon(icoUsers, main.MediumIconSize()), QLineEdit::TrailingPosition);
  edPassword = new PasswordEditXP(pnlLogin);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->addAction(SvgIcon(icoPermissions, main.MediumIconSize()), QLineEdit::TrailingPosition);
  chkUseSSL = new QCheckBox(pnlLogin);
  chkUseSSL->setObjectName(QStringLiteral("chkUseSSL"));
  btnLogin = new QPushButton(pnlLogin);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  btnLogin->setDefault(true);
  btnLogin->setMinimumHeight(DashboardScaled(32));
  connect(btnLogin, &QPushButton::clicked, this, guardedSlot([this](bool) { btnLoginClick(); }));
  // Escape cancels a running log-in as the button does; the input gate of a running request
  // lets it through.
  cancel_shortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancel_shortcut_->setContext(Qt::WindowShortcut);
  cancel_shortcut_->setEnabled(false);
  cancel_shortcut_->setProperty("kxPassInput", true);
  connect(cancel_shortcut_, &QShortcut::activated, btnLogin, &QPushButton::click);
  for (QLineEdit* box : {edServer, edPort, edLogin, static_cast<QLineEdit*>(edPassword)}) box->installEventFilter(this);

  auto* title_row = new QHBoxLayout;
  title_row->addWidget(imgLogin);
  title_row->addWidget(Label2, 1);
  auto* login_layout = new QVBoxLayout(pnlLogin);
  login_layout->setContentsMargins(DashboardScaled(24), DashboardScaled(20), DashboardScaled(24), DashboardScaled(24));
  login_layout->setSpacing(DashboardScaled(10));
  login_layout->addLayout(title_row);
  login_layout->addSpacing(DashboardScaled(6));
  for (QWidget* widget : std::initializer_list<QWidget*>{edServer, edPort, edLogin, edPassword, chkUseSSL}) {
    login_layout->addWidget(widget);
  }
  login_layout->addSpacing(DashboardScaled(6));
  login_layout->addWidget(btnLogin);
  auto* card_layout = new QVBoxLayout(CardLogin);
  card_layout->addWidget(pnlLogin, 0, Qt::AlignCenter);

  // The status card.
  vtStatus = new QTreeView(CardDashboard);
  vtStatus->setObjectName(QStringLiteral("vtStatus"));
  status_model_ = new QStandardItemModel(0, 2, vtStatus);
  vtStatus->setModel(status_model_);
  vtStatus->setItemDelegate(new StatusDelegate(vtStatus));
  vtStatus->setSelectionMode(QAbstractItemView::NoSelection);
  vtStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtStatus->setUniformRowHeights(true);
  vtStatus->setRootIsDecorated(false);
  // The rows never collapse: not by the mouse or the keys, and a collapse from elsewhere is undone.
  vtStatus->setItemsExpandable(false);
  vtStatus->setExpandsOnDoubleClick(false);
  connect(vtStatus, &QTreeView::collapsed, vtStatus, &QTreeView::expand);
  vtStatus->header()->setStretchLastSection(true);
  vtStatus->header()->setSectionsMovable(false);
  auto* status_layout = new QVBoxLayout(CardDashboard);
  status_layout->setContentsMargins(0, 0, 0, 0);
  status_layout->addWidget(vtStatus);

  CardPanel1->setCurrentWidget(CardLogin);
  Retranslate();
  vtStatus->header()->resizeSection(0, DashboardScaled(kKeyColumnWidth));
}

void TfrmDashboard::Retranslate() {
  Label2->setText(tr("LOG IN TO SERVER"));
  edServer->setPlaceholderText(tr("Address"));
  edPort->setPlaceholderText(tr("Port"));
  edLogin->setPlaceholderText(tr("Username"));
  edPassword->setPlaceholderText(tr("Password"));
  chkUseSSL->setText(tr("Use SSL/TLS"));
  btnLogin->setText(login_running_ ? tr("Cancel") : tr("LOG IN"));
  status_model_->setHorizontalHeaderLabels({tr("Key"), tr("Value")});
}

QString TfrmDashboard::FirstRunNote() {
  // The built-in administrator starts with the deployment's initial password. The built-in one
  // is public (the documentation names it) and is named here; one that the deployment set stays
  // off the screen, and the note says where the administrator finds it.
  const SecureString& initial = Deployment().initial_admin_password;
  if (initial.view() == DeploymentSettings().initial_admin_password.view()) {
    return tr("First start: log in as \"admin\" with the initial password \"%1\" of the deployment settings "
              "(InitialAdminPassword in deployment.ini), then set a new strong password at once.")
        .arg(QString::fromUtf8(initial.view().data(), static_cast<qsizetype>(initial.view().size())));
  }
  return tr("First start: log in as \"admin\" with the initial password set as InitialAdminPassword in the "
            "deployment.ini of the server's home folder, then set a new strong password at once.");
}

std::vector<TfrmDashboard::StatusRow> TfrmDashboard::StatusRows(const ConsoleState& state) {
  std::vector<StatusRow> rows;
  if (state.RoleServerAdmin && !state.FWarningsList.isEmpty()) {
    StatusRow warnings{tr("Warnings"), QString(), false, {}};
    for (const QString& line : state.FWarningsList) {
      const qsizetype separator = line.indexOf(QLatin1Char('='));
      warnings.children.push_back({separator < 0 ? line : line.left(separator),
                                   separator < 0 ? QString() : line.mid(separator + 1), true, {}});
    }
    rows.push_back(std::move(warnings));
  }
  QString started;
  try {
    started = StartedAtText(state.FStartedAt);
  } catch (const std::exception& error) {
    // A value the calendar cannot show: the cell tells why.
    started = QString::fromStdString(error.what());
  }
  const auto row = [](const QString& key, const QString& value) { return StatusRow{key, value, false, {}}; };
  rows.push_back({tr("Information"),
                  QString(),
                  false,
                  {row(tr("Status:"), state.FPaused ? tr("Server is paused") : tr("Server is running")),
                   row(tr("Server address:"), state.FServerAddress),
                   row(tr("Server port:"), QString::number(state.FServerPort)),
                   row(tr("Running since:"), started),
                   row(tr("Server version:"), state.FServerVersion),
                   row(tr("Updates available:"), state.UpdateStatusText),
                   row(tr("Registered users:"), QString::number(state.FTotalUsers)),
                   row(tr("Connected users:"), QString::number(state.FActiveUsers)),
                   row(tr("Installed databases:"), QString::number(state.FFilesCount)),
                   row(tr("Mirroring:"), state.MirrorStatus)}});
  return rows;
}

void TfrmDashboard::UpdateStatus() {
  const ConsoleState& state = main_.State();
  if (!state.LoggedIn) {
    CardPanel1->setCurrentWidget(CardLogin);
    lblHeader->setText(tr("Log In").toUpper());
    if (g_FirstRun) {
      QPalette red = lblStatus->palette();
      red.setColor(QPalette::WindowText, QColor(Qt::red));
      lblStatus->setPalette(red);
      SetStatus(FirstRunNote());
    } else {
      lblStatus->setPalette(QPalette());
      SetStatus(tr("No active server connection."));
    }
    return;
  }
  CardPanel1->setCurrentWidget(CardDashboard);
  lblStatus->setPalette(QPalette());
  lblHeader->setText(QStringLiteral("%1 | %2").arg(state.FServerAddress, tr("Kelvane Enterprise Server")).toUpper());
  SetStatus(tr("Signed in as %1").arg(state.MyName()));
  FillStatusTree();
}

void TfrmDashboard::FillStatusTree() {
  std::vector<StatusRow> rows = StatusRows(main_.State());
  QFont bold = vtStatus->font();
  bold.setBold(true);
  // Every answer of the session refreshes the status, most of them with the same rows: those
  // leave the tree alone, so that it is neither laid out nor painted again.
  if (rows == shown_rows_ && bold == shown_bold_ && status_model_->rowCount() == static_cast<int>(rows.size())) {
    return;
  }
  vtStatus->setUpdatesEnabled(false);
  const auto resume = qScopeGuard([this] { vtStatus->setUpdatesEnabled(true); });
  status_model_->removeRows(0, status_model_->rowCount());
  shown_rows_.clear();
  for (const StatusRow& root : rows) {
    auto* key = new QStandardItem(root.key);
    key->setFont(bold);
    auto* value = new QStandardItem(root.value);
    value->setFont(bold);
    for (const StatusRow& child : root.children) {
      QList<QStandardItem*> cells{new QStandardItem(child.key), new QStandardItem(child.value)};
      for (QStandardItem* cell : cells) {
        // A long warning is cut at the row's end; its whole text (the server's) shows when
        // pointed at.
        cell->setToolTip(PlainToolTip(cell->text()));
        cell->setData(child.warning, kWarningRole);
        if (child.warning) cell->setForeground(QColor(Qt::red));
      }
      key->appendRow(cells);
    }
    status_model_->appendRow({key, value});
  }
  vtStatus->expandAll();
  shown_rows_ = std::move(rows);
  shown_bold_ = bold;
}

void TfrmDashboard::ClearList() { ClearPassword(); }

void TfrmDashboard::ClearPassword() {
  edPassword->SecureClear();
  edPassword->clear();
}

void TfrmDashboard::SetLoginRunning(bool running) {
  login_running_ = running;
  btnLogin->setText(running ? tr("Cancel") : tr("LOG IN"));
  // The input gate of a running request lets the button (and its Escape) through.
  btnLogin->setProperty("kxPassInput", running);
  cancel_shortcut_->setEnabled(running);
}

void TfrmDashboard::btnLoginClick() {
  if (login_running_) {
    // The log-in waits on the server: ending the connection ends it.
    if (main_.OnForceDisconnect) main_.OnForceDisconnect();
    return;
  }
  g_UseSSL = chkUseSSL->isChecked();
  ConsoleState& state = main_.State();
  state.LoginServer = edServer->text().trimmed();
  state.LoginPort = CardPort(edPort->text());
  if (!main_.OnProcessLogin) return;
  QString password = edPassword->Text();
  SetLoginRunning(true);
  const QPointer<TfrmDashboard> alive(this);
  const auto done = qScopeGuard([&] {
    // The box's copy first: while it shares the buffer with ours, it detaches and ours goes last.
    if (alive) {
      ClearPassword();
      SetLoginRunning(false);
    }
    WipeText(password);
  });
  // The code is empty and the device may be trusted (the log-in's own code prompt asks).
  main_.OnProcessLogin(state.LoginServer, QString::number(state.LoginPort), edLogin->text(), password);
}

void TfrmDashboard::FormShow() {
  main_.SetDashboardActive(true);
  const ConsoleState& state = main_.State();
  {
    const RegistryIni registry(main_.SettingsFile());
    edServer->setText(registry.readString(kLoginSection, QStringLiteral("server"), state.LoginServer));
    edPort->setText(
        registry.readString(kLoginSection, QStringLiteral("portnumber"), QString::number(state.LoginPort)));
    edLogin->setText(registry.readString(kLoginSection, QStringLiteral("login"), edLogin->text()));
  }
  ClearPassword();
  UpdateStatus();
  for (QLineEdit* box : {edServer, edPort, edLogin, static_cast<QLineEdit*>(edPassword)}) {
    if (box->text().isEmpty() && box->isVisibleTo(this) && box->isEnabled() && box->focusPolicy() != Qt::NoFocus) {
      box->setFocus();
      break;
    }
  }
  chkUseSSL->setChecked(g_UseSSL);
}

void TfrmDashboard::FormHide() {
  main_.SetDashboardActive(false);
  try {
    // Writing makes the "Login" section, so the next start is no first start any more.
    const RegistryIni registry(main_.SettingsFile());
    registry.write(kLoginSection, QStringLiteral("server"), edServer->text());
    registry.write(kLoginSection, QStringLiteral("portnumber"), edPort->text());
    registry.write(kLoginSection, QStringLiteral("login"), edLogin->text());
    registry.UpdateFile();
  } catch (const std::exception& error) {
    // The page goes on; only the card's values are not remembered.
    qWarning("%s", error.what());
  }
}

void TfrmDashboard::showEvent(QShowEvent* event) {
  TfrmBaseForm::showEvent(event);
  // A window coming back from the task bar is no new showing of the page.
  if (!event->spontaneous()) FormShow();
}

void TfrmDashboard::hideEvent(QHideEvent* event) {
  TfrmBaseForm::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

void TfrmDashboard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    Retranslate();
    UpdateStatus();
  }
  TfrmBaseForm::changeEvent(event);
}

bool TfrmDashboard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return TfrmBaseForm::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return TfrmBaseForm::eventFilter(watched, event);
  CardBox box = CardBox::Server;
  if (watched == edPort) {
    box = CardBox::Port;
  } else if (watched == edLogin) {
    box = CardBox::Login;
  } else if (watched == edPassword) {
    box = CardBox::Password;
  } else if (watched != edServer) {
    return TfrmBaseForm::eventFilter(watched, event);
  }
  switch (CardEnterAction(box, edPassword->text().isEmpty(), login_running_)) {
    case CardEnter::FocusPassword: edPassword->setFocus(); return true;
    case CardEnter::LogIn: btnLogin->click(); return true;
    case CardEnter::None: break;
  }
  return TfrmBaseForm::eventFilter(watched, event);
}

}  // namespace kx
