#pragma once
// The "Install Certificate" dialog: the certificate file, private-key file and key password one
// of the server's two TLS listeners (the binary protocol's or the REST one) uses, on the console's
// copy of the server options. The paths name files on the server machine; they reach the server
// with the rest of the options when the server options dialog is confirmed.

#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

class PasswordEditXP;
struct ServerOptionsCopy;

// The browse filters, PEM preselected.
QString CertificateFileFilters();
QString PemCertificateFilter();

class TfrmInstallCertificate : public QDialog {
  Q_OBJECT

public:
  // server: the binary protocol's listener, else the REST one. local_files: the server runs on
  // this machine, so a local file dialog names its files (else the browse buttons stay off).
  TfrmInstallCertificate(ServerOptionsCopy& options, bool server, bool local_files, QWidget* parent = nullptr);
  ~TfrmInstallCertificate() override;

  // Picks a file: (parent, caption, file proposed, filters, filter preselected); empty when
  // cancelled.
  using OpenFileFunction =
      std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&)>;
  void SetOpenFile(OpenFileFunction open_file) { open_file_ = std::move(open_file); }

  // Each edit that differs from its attribute goes into the copy; true when one did.
  bool StoreChanges();

  QLabel* lblHeading;
  QLineEdit* edtCertificate;
  QLineEdit* edtKeyFile;
  PasswordEditXP* edtPassword;
  QAction* acBrowseCertificate;
  QAction* acBrowseKey;
  QPushButton* btnOK;
  QPushButton* btnCancel;

private:
  void Browse(QLineEdit* field);
  void RefreshOk();

  ServerOptionsCopy& options_;
  bool server_;
  OpenFileFunction open_file_;
};

// Shows the dialog for one listener: true when it closed with OK and at least one of the three
// values differed (they are then in the copy); false on Cancel or when nothing changed.
bool ShowInstallCertificate(QWidget* parent, ServerOptionsCopy& options, bool AServer, bool local_files);

}  // namespace kx
