/*
 * Builds the dialog for adding a database and turns its fields into an AddFileChoice. Two pages
 * share one OK button: a change of the file name, password or new name, or a switch of page, leads
 * to UpdateOk, which asks the readiness check of the page in front. ShowAddFile runs the dialog
 * modally, reads the fields only after OK, and wipes the password field on either way out. The
 * database list is held by reference, so it must outlive the dialog.
 */
#include "console/databases/add_database.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <openssl/crypto.h>

#include "console/base/console_utilities.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/database_name.h"
#include "core/model/file_object.h"

namespace kx {

namespace {

// An eye, open while the password shows, struck through while it is masked.
QIcon EyeIcon(bool shown) {
  // The coordinates below are written for a 32 by 32 canvas; a different size needs them scaled
  // too.
  constexpr int kSize = 32;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 2.5));
  // Two curves from corner to corner form the lids. The control points at y 3 and 29 only pull the
  // curve: the upper lid peaks at (16 + 2 * 3 + 16) / 4 = 9.5 and the lower one at 22.5.
  QPainterPath outline;
  outline.moveTo(3, 16);
  outline.quadTo(16, 3, 29, 16);
  outline.quadTo(16, 29, 3, 16);
  painter.drawPath(outline);
  painter.setBrush(QColor(0x44, 0x44, 0x44));
  painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  if (!shown) {
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 3));
    painter.drawLine(QPointF(5, 27), QPointF(27, 5));
  }
  // Painting ends before the pixmap is copied into the icon, so the icon never shares a pixmap
  // with an active painter.
  painter.end();
  return QIcon(pixmap);
}

QLabel* Note(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

QString OpenExistingFile(QWidget* parent, const QString& folder, const QString& filter) {
  QFileDialog dialog(parent, QString(), folder, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSizeGripEnabled(true);
  // Cancelling and accepting without a selection both come back as an empty string, the one
  // "nothing chosen" value Browse tests for.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

// The empty checks come first and spare the disk access. A folder exists but is no file, so it is
// refused. The answer holds only for the moment of the call, as the file can disappear later.
bool AddFileExistingReady(const QString& file_name, bool password_empty) {
  if (password_empty || file_name.isEmpty()) return false;
  const QFileInfo info(file_name);
  return info.exists() && info.isFile();
}

// Works on the trimmed text, so "  Finance  " counts as "Finance". The last dot standing at index
// 0 means that nothing precedes the extension, as in ".kvbe". The list is searched for the stored
// form rather than the typed one, so a different spelling of the extension does not hide a
// database that is already listed.
bool AddFileNewReady(const QString& new_name, const TKVLFileObjects& databases) {
  const std::string name = new_name.trimmed().toStdString();
  if (name.empty() || !IsValidDatabaseName(name)) return false;
  // The server stores the name with its extension; one stored already is refused there.
  // A name that is only an extension (".kvbe") names no database.
  if (name.rfind('.') == 0) return false;
  const std::optional<std::string> stored = StoredDatabaseName(name);
  return stored.has_value() && databases.FindByName(*stored) == nullptr;
}

TfrmAddFile::TfrmAddFile(const TKVLFileObjects& databases, OpenFileFunction open_file, QWidget* parent)
    : QDialog(parent), databases_(databases), open_file_(std::move(open_file)) {
  setObjectName(QStringLiteral("frmAddFile"));
  setWindowTitle(tr("Add database to server"));
  // ShowAddFile passes an empty function by default; replacing it here lets Browse call open_file_
  // without a check.
  if (!open_file_) open_file_ = OpenExistingFile;

  pcPages = new QTabWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));
  tsExisting = new QWidget(pcPages);
  tsExisting->setObjectName(QStringLiteral("tsExisting"));
  tsNew = new QWidget(pcPages);
  tsNew->setObjectName(QStringLiteral("tsNew"));
  pcPages->addTab(tsExisting, tr("Add existing database"));
  pcPages->addTab(tsNew, tr("Create new database"));

  edFileName = new QLineEdit(tsExisting);
  edFileName->setObjectName(QStringLiteral("edFileName"));
  btBrowse = new QPushButton(tr("Browse"), tsExisting);
  btBrowse->setObjectName(QStringLiteral("btBrowse"));
  // Push buttons in a dialog are auto-default and would take the Enter key while focused; with
  // this off, Enter stays with OK.
  btBrowse->setAutoDefault(false);
  edtPassword = new PasswordEditXP(tsExisting);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  // The masked picture matches the initial password_shown_ of false.
  acShowPassword = edtPassword->AddButton(EyeIcon(false), tr("Show password"));
  acShowPassword->setObjectName(QStringLiteral("acShowPassword"));
  acShowPassword->setCheckable(true);
  lblExistingNote = Note(tsExisting, "lblExistingNote",
                         tr("Note: To add an existing database to the server, you need to enter its current master "
                            "password. After the database has been added, the server will change the database’s "
                            "master password for security reasons by making it correspond to the password of the "
                            "administrator’s account."));
  auto* lblFileName = new QLabel(tr("File name:"), tsExisting);
  lblFileName->setBuddy(edFileName);
  auto* lblPassword = new QLabel(tr("Master password:"), tsExisting);
  lblPassword->setBuddy(edtPassword);
  auto* existing = new QGridLayout(tsExisting);
  existing->addWidget(lblFileName, 0, 0);
  existing->addWidget(edFileName, 0, 1);
  existing->addWidget(btBrowse, 0, 2);  // level with the file name
  existing->addWidget(lblPassword, 1, 0);
  existing->addWidget(edtPassword, 1, 1, 1, 2);
  existing->addWidget(lblExistingNote, 2, 0, 1, 3);
  existing->setRowStretch(3, 1);
  existing->setColumnStretch(1, 1);

  edtFileNameNew = new QLineEdit(tsNew);
  edtFileNameNew->setObjectName(QStringLiteral("edtFileNameNew"));
  memComments = new QPlainTextEdit(tsNew);
  memComments->setObjectName(QStringLiteral("memComments"));
  memComments->setTabChangesFocus(true);
  lblNewNote = Note(tsNew, "lblNewNote",
                    tr("Note: The master password of databases on the server always corresponds to the password of "
                       "the super admin account. "));
  auto* lblNewName = new QLabel(tr("File name:"), tsNew);
  lblNewName->setBuddy(edtFileNameNew);
  auto* lblComments = new QLabel(tr("Comments:"), tsNew);
  lblComments->setBuddy(memComments);
  auto* created = new QGridLayout(tsNew);
  created->addWidget(lblNewName, 0, 0);
  created->addWidget(edtFileNameNew, 0, 1);
  created->addWidget(lblComments, 1, 0, Qt::AlignTop);
  created->addWidget(memComments, 1, 1);
  created->addWidget(lblNewNote, 2, 0, 1, 2);
  created->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(this);
  btOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  // The fields start empty and UpdateOk runs only on a change, so the disabled state has to be set
  // by hand.
  btOK->setEnabled(false);
  btCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcPages, 1);
  layout->addWidget(buttons);
  setMinimumSize(520, 340);

  // Connected only after the widgets exist: adding the first tab already emits currentChanged, and
  // UpdateOk reads fields of both pages as well as btOK.
  connect(edFileName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(edtPassword, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(edtFileNameNew, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  // A confirmable first page must not leave OK enabled for an empty second one.
  connect(pcPages, &QTabWidget::currentChanged, this, [this] { UpdateOk(); });
  connect(btBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  // The triggered signal comes from the user or from trigger(), not from setChecked, so the
  // setChecked call in SetPasswordShown does not lead back here.
  connect(acShowPassword, &QAction::triggered, this, [this](bool checked) { SetPasswordShown(checked); });
  pcPages->setCurrentWidget(tsExisting);
  edFileName->setFocus();
}

TfrmAddFile::~TfrmAddFile() {
  // The widgets go after this object, and signal on their way: removing the pages switches the
  // current one, and the password edit overwrites its text.
  disconnect(pcPages, nullptr, this, nullptr);
  // The lambdas were connected with this dialog as their context object, so naming it as the
  // receiver removes them too.
  disconnect(edtPassword, nullptr, this, nullptr);
}

bool TfrmAddFile::CreateNew() const { return pcPages->currentWidget() == tsNew; }

// Can be called from code as well as by the action, so it sets the checked state itself. A null
// character stands for plain text, an asterisk for masking.
void TfrmAddFile::SetPasswordShown(bool shown) {
  password_shown_ = shown;
  edtPassword->SetPasswordCharXP(shown ? QChar() : QLatin1Char('*'));
  acShowPassword->setChecked(shown);
  acShowPassword->setIcon(EyeIcon(shown));
  acShowPassword->setToolTip(shown ? tr("Hide password") : tr("Show password"));
}

void TfrmAddFile::Browse() {
  const QString path = open_file_(this, GetMyDocumentsFolder(),
                                  tr("Kelvane Database") +
                                      QStringLiteral(" (*.kvbe *.kvbd *.kvb8 *.kvb7 *.kvb6 *.kvb)"));
  if (!path.isEmpty()) edFileName->setText(path);
  // Setting an identical path emits no textChanged, yet the file may have been created or deleted
  // meanwhile, so the check is repeated in any case.
  UpdateOk();
}

void TfrmAddFile::ClearSecrets() {
  // The overwrite goes first: clear alone drops the text without promising anything about the
  // memory it occupied.
  edtPassword->SecureClear();
  edtPassword->clear();
}

// The only place that enables OK after construction. Just the active page is asked, so entries
// left on the other one neither help nor block.
void TfrmAddFile::UpdateOk() {
  btOK->setEnabled(CreateNew() ? AddFileNewReady(edtFileNameNew->text(), databases_)
                               : AddFileExistingReady(edFileName->text(), edtPassword->text().isEmpty()));
}

bool ShowAddFile(QWidget* parent, const TKVLFileObjects& databases, AddFileChoice& choice,
                 const OpenFileFunction& open_file) {
  TfrmAddFile dialog(databases, open_file, parent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted) {
    choice.create_new = dialog.CreateNew();
    // A new name is trimmed the same way as in AddFileNewReady, so the name returned is the one
    // that was checked. The path of an existing file is returned exactly as typed.
    choice.file_name = choice.create_new ? dialog.edtFileNameNew->text().trimmed() : dialog.edFileName->text();
    QByteArray bytes = dialog.edtPassword->Text().toUtf8();
    // The UTF-8 copy is an ordinary heap buffer. SecureString reads from it through the view, so
    // the wipe may only follow once the string is built.
    choice.password = SecureString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    // Password and comments are read whichever page was active; create_new tells the two kinds of
    // entry apart.
    choice.comments = dialog.memComments->toPlainText();
  }
  // Placed outside the branch so that a password typed before Cancel is wiped too.
  dialog.ClearSecrets();
  return accepted;
}

}  // namespace kx
