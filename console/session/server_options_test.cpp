/*
 * Checks the options copy in memory, without a server: the defaults and order the writer gives,
 * the shorter certificate document, a round trip, and how far a load gets when a value is bad.
 * Documents are turned into lines of section, attribute and value, so that whole documents compare
 * as lists. Single options are also looked at through the writer, so a reading test relies on the
 * writing being right.
 */
#include "console/session/server_options.h"

#include <QtTest>
#include <string>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// The document's options as "Section.Attribute=value" lines, in document order.
QStringList Lines(const std::string& xml) {
  XmlDocument document;
  document.LoadFromString(xml);
  QStringList lines;
  const XmlNode root = document.DocumentElement();
  // A wrong root, or a wrong child below, comes back as a single line that matches no expected
  // list, so the failed comparison shows the name that was found.
  if (root.NodeName() != "KXServerInfo") return {"root " + QString::fromStdString(root.NodeName())};
  for (const XmlNode& options : root.ChildNodes()) {
    if (options.NodeName() != "ServerOptions") return {"child " + QString::fromStdString(options.NodeName())};
    for (const XmlNode& section : options.ChildNodes()) {
      for (const std::string& name : section.AttributeNames()) {
        // The names come from the same element, so each attribute is present and its value can be
        // taken directly.
        lines << QString::fromStdString(section.NodeName() + "." + name + "=" + *section.Attribute(name));
      }
    }
  }
  return lines;
}

// The value of one option as the writer gives it.
QString Value(const ServerOptionsCopy& options, const QString& name) {
  for (const QString& line : Lines(GenerateServerOptions(options))) {
    // For "Server.PortNumber=25016" the part before the first "=" is "Server.PortNumber", and what
    // follows its dot is the name compared. The value is everything after the first "=", so one
    // that holds "=" itself stays whole.
    if (line.section('=', 0, 0).section('.', 1) == name) return line.section('=', 1);
  }
  // A marker, because an empty text is a proper value for options such as SMTPServer.
  return "(absent)";
}

// Spelled out and not built from ServerOptionTable, since a list taken from the table would agree
// with any mistake in it. A new option needs its line here, at the place the writer gives it.
const QStringList kDefaults = {
    "Server.Language=1",
    "Server.PortNumber=25016",
    "Server.IPv=0",
    "Server.StorageDir=Data\\DB\\",
    "Server.DisconnectMode=1",
    "Server.AutoDisconnectClients=false",
    "Server.AutoDisconnectClientsInterval=60",
    "Server.CloseDBbyDisconnect=false",
    "Server.FailedLogins=3",
    "Server.UseCredentials=true",
    "Server.UseSingleSignOn=false",
    "Server.UseAzureTokens=true",
    "Server.AutoSyncAD=false",
    "Server.AutoSyncIntervalAD=240",
    "Server.ADSyncAction=0",
    "Server.AutoSyncAzure=false",
    "Server.AutoSyncIntervalAzure=240",
    "Server.AzureSyncAction=0",
    "Server.UseSSLforLDAP=false",
    "Server.TwoFactorEnabled=false",
    "Server.TwoFactorMode=0",
    "Server.TwoFactorTokenExpiry=30",
    "Server.TwoFactorCodeExpiry=10",
    "Server.SupportWindows=true",
    "Server.SupportWindowsQE=true",
    "Server.SupportMobile=true",
    "Server.SupportAndroid=true",
    "Server.SupportIOS=true",
    "Server.SupportMacOS=true",
    "Server.SupportWebClient=false",
    "Server.LockEntryTimeout=5",
    "Server.KeepAlive=true",
    "Server.KeepAliveTime=3600000",
    "Server.KeepAliveInterval=1000",
    "Server.AutoCreatePrivateDB=false",
    "Server.AutoDeletePrivateDB=false",
    "Server.WebSocketDefPort=25109",
    "Server.WebSocketDefMode=0",
    "LogFile.LogFileFolder=",
    "LogFile.UseNewLogFile=0",
    "LogFile.MaxLogSize=20480",
    "LogFile.LogKeepLast=0",
    "LogFile.SysLog=false",
    "LogFile.SysLogProtocol=0",
    "LogFile.SysLogFormat=0",
    "LogFile.SysLogAddress=127.0.0.1",
    "LogFile.SysLogPort=514",
    "Backup.BackupsFolder=",
    "Backup.AutoBackup=true",
    "Backup.BackupRegular=true",
    "Backup.BackupHours=24",
    "Backup.BackupLog=backup.log",
    "Backup.DeleteOldBackups=0",
    "SMTP.SMTPServer=",
    "SMTP.SMTPPort=25",
    "SMTP.SMTPAccount=",
    "SMTP.SMTPPassword=",
    "SMTP.SenderEMail=",
    "SMTP.SenderName=",
    "SMTP.AuthenticationType=0",
    "SMTP.UseSSL=false",
    "SMTP.UseTLS=0",
    "SMTP.SSLVersion=3",
    "SSL.UseServerSSL=false",
    "SSL.SSLCertFile=",
    "SSL.SSLKeyFile=",
    "SSL.SSLKeyFilePassword=",
    "REST.AccessOrigin=*",
    "REST.UseSSLforREST=false",
    "REST.SSLCertFileREST=",
    "REST.SSLKeyFileREST=",
    "REST.SSLKeyFilePasswordREST=",
};

}  // namespace

// Each test builds its own copies and documents, so none depends on what another left behind.
class ServerOptionsTest : public QObject {
  Q_OBJECT

private slots:
  void TheWriterGivesEveryOptionInOrderWithItsDefault() {
    const ServerOptionsCopy options;
    QCOMPARE(Lines(GenerateServerOptions(options)), kDefaults);
    // Holding the defaults does not make a copy valid; only a load does.
    QVERIFY(!options.Valid);
  }

  void TheCertificateDocumentHoldsOnlySSLAndREST() {
    ServerOptionsCopy options;
    options.UseServerSSL = true;
    options.SSLCertFile = "/etc/kx/server.pem";
    // Set so that the exact list below also proves that a changed option of another section stays
    // out of this document.
    options.SMTPServer = "mail.example.com";
    QCOMPARE(Lines(GenerateSSLOptions(options)), (QStringList{
                                                     "SSL.UseServerSSL=true",
                                                     "SSL.SSLCertFile=/etc/kx/server.pem",
                                                     "SSL.SSLKeyFile=",
                                                     "SSL.SSLKeyFilePassword=",
                                                     "REST.AccessOrigin=*",
                                                     "REST.UseSSLforREST=false",
                                                     "REST.SSLCertFileREST=",
                                                     "REST.SSLKeyFileREST=",
                                                     "REST.SSLKeyFilePasswordREST=",
                                                 }));
  }

  void AWrittenDocumentReadsBackTheSame() {
    ServerOptionsCopy options;
    options.PortNumber = 26000;
    options.StorageDir = "/srv/kx/db/";
    options.AutoSyncAD = true;
    // Holds the five characters with predefined XML entities, so the text survives only if writing
    // escapes them and reading undoes it.
    options.SMTPPassword = "p<&\"'>w";
    // Letters outside ASCII check that the encoding survives the trip as well.
    options.SenderName = "Kärin Ødegård";
    options.KeepAlive = false;
    const std::string written = GenerateServerOptions(options);
    XmlDocument document;
    document.LoadFromString(written);
    // Starts from the defaults, so a changed option lost on the way would show in the second
    // document: PortNumber as 25016 and not 26000.
    ServerOptionsCopy back;
    QVERIFY(LoadServerOptions(document.DocumentElement(), back));
    QVERIFY(back.Valid);
    QCOMPARE(QString::fromStdString(GenerateServerOptions(back)), QString::fromStdString(written));
  }

  // Each document is read into a copy that differs from the defaults where noted; then single
  // options are compared, and the valid flag.
  void Reading_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("expected");  // name=value as the writer gives it afterwards
    QTest::addColumn<bool>("valid");
    const QString open = "<KXServerInfo><ServerOptions>";
    const QString close = "</ServerOptions></KXServerInfo>";
    // The copy read into is fresh and not valid, and without ServerOptions the load returns that
    // flag as it found it: false.
    QTest::newRow("no ServerOptions: nothing changes")
        << "<KXServerInfo/>" << QStringList{"SMTPServer=old.example.com", "PortNumber=25016"} << false;
    // SMTPPort must stay at the copy's 2525; a reader that reset missing sections would give the
    // default 25.
    QTest::newRow("no SMTP section: SMTP unchanged")
        << open + R"(<Server PortNumber="26001"/><SSL UseServerSSL="true"/>)" + close
        << QStringList{"SMTPServer=old.example.com", "SMTPPort=2525", "PortNumber=26001", "UseServerSSL=true"} << true;
    QTest::newRow("an absent attribute keeps its value")
        << open + R"(<SMTP SMTPPort="587"/>)" + close << QStringList{"SMTPServer=old.example.com", "SMTPPort=587"}
        << true;
    // Language has rank 0 and is stored before PortNumber, rank 1, fails. IPv, rank 2, and the
    // SMTP section come later, so they keep 0 and 2525.
    QTest::newRow("letters in PortNumber: Language read, the rest kept")
        << open + R"(<Server Language="2" PortNumber="abc" IPv="1"/><SMTP SMTPPort="587"/>)" + close
        << QStringList{"Language=2", "PortNumber=25016", "IPv=0", "SMTPPort=2525"} << false;
    // The first three values are the opposite of their defaults, so they prove a conversion.
    // UseCredentials is true by default, so that one only proves that "True" does not stop the
    // load.
    QTest::newRow("Booleans in any case or as a number")
        << open + R"(<Server KeepAlive="FALSE" UseSingleSignOn="1" SupportIOS="0" UseCredentials="True"/>)" + close
        << QStringList{"KeepAlive=false", "UseSingleSignOn=true", "SupportIOS=false", "UseCredentials=true"} << true;
    // IPv is read long before KeepAlive. KeepAliveTime has the rank just after it, so it keeps
    // 3600000 and does not become 5.
    QTest::newRow("yes is no Boolean") << open + R"(<Server IPv="1" KeepAlive="yes" KeepAliveTime="5"/>)" + close
                                       << QStringList{"IPv=1", "KeepAlive=true", "KeepAliveTime=3600000"} << false;
    // The Server section reads the failed log-ins before the directory synchronisation, and the
    // disconnection after it: a bad value stops at its place in that order.
    QTest::newRow("Server read order: failed log-ins before synchronisation")
        << open + R"(<Server DisconnectMode="2" FailedLogins="x" AutoSyncAD="true"/>)" + close
        << QStringList{"DisconnectMode=2", "AutoSyncAD=false"} << false;
    // AutoSyncAD (6) and UseSSLforLDAP (12) are stored before AutoDisconnectClients (13) fails;
    // the interval (14) and UseCredentials (16) keep 60 and true. In table order
    // AutoDisconnectClients would come first and AutoSyncAD would stay false.
    QTest::newRow("Server read order: synchronisation before disconnection")
        << open +
               R"(<Server AutoSyncAD="true" UseSSLforLDAP="true" AutoDisconnectClients="x" )"
               R"(AutoDisconnectClientsInterval="90" UseCredentials="false"/>)" +
               close
        << QStringList{"AutoSyncAD=true", "UseSSLforLDAP=true", "AutoDisconnectClientsInterval=60",
                       "UseCredentials=true"}
        << false;
    // The document lists the sections in reverse, but the reader asks for them by name: Server
    // gives IPv 1, LogFile fails, and SMTP is not reached although its element comes first.
    QTest::newRow("sections in their order: a bad LogFile value leaves SMTP")
        << open + R"(<SMTP SMTPPort="587"/><LogFile MaxLogSize="big"/><Server IPv="1"/>)" + close
        << QStringList{"IPv=1", "SMTPPort=2525"} << false;
  }
  void Reading() {
    QFETCH(QString, xml);
    QFETCH(QStringList, expected);
    QFETCH(bool, valid);
    ServerOptionsCopy options;
    // Both values differ from the defaults, so an untouched SMTP section can be told from one that
    // was reset.
    options.SMTPServer = "old.example.com";
    options.SMTPPort = 2525;
    XmlDocument document;
    document.LoadFromString(xml.toStdString());
    // The returned value and the flag left in the copy are checked separately, since callers may
    // use either.
    QCOMPARE(LoadServerOptions(document.DocumentElement(), options), valid);
    QCOMPARE(options.Valid, valid);
    for (const QString& line : expected) {
      // The name is put in front of both sides so that a failure tells which option differed.
      QCOMPARE(line.section('=', 0, 0) + "=" + Value(options, line.section('=', 0, 0)), line);
    }
  }

  void AFailedLoadAfterAGoodOneLeavesTheCopyInvalid() {
    ServerOptionsCopy options;
    XmlDocument good;
    good.LoadFromString(R"(<KXServerInfo><ServerOptions><Server IPv="1"/></ServerOptions></KXServerInfo>)");
    // The good load has to come first: on a fresh copy the flag would be false anyway and the
    // check after the bad load would prove nothing.
    QVERIFY(LoadServerOptions(good.DocumentElement(), options));
    XmlDocument bad;
    bad.LoadFromString(R"(<KXServerInfo><ServerOptions><Server IPv="v6"/></ServerOptions></KXServerInfo>)");
    QVERIFY(!LoadServerOptions(bad.DocumentElement(), options));
    QVERIFY(!options.Valid);
    // The good load set IPv to 1 and the failed one left it so; Reset has to bring back 0 along
    // with the other defaults.
    options.Reset();
    QCOMPARE(Lines(GenerateServerOptions(options)), kDefaults);
  }
};

KX_QTEST(ServerOptionsTest);

}  // namespace kx

#include "server_options_test.moc"
