// Opening a database file of this machine for the upload: each kind by its first bytes with its
// master password, the documents a container keeps for its entries, and the installed name.

#include "console/app/database_upload.h"

#include <QtTest>
#include <fstream>
#include <string>

#include "core/base/exceptions.h"
#include "core/model/file_object.h"
#include "core/storage/document/entry_item.h"
#include "tests/support/console/database_file_fixtures.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/legacy_file_writer.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

const SecureString kPassword("correct horse");

// Empty means that nothing was thrown, so the tests recognise a refusal by a text that is not
// empty. Only std::exception is caught here; anything else passes through.
QString Error(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
  return {};
}

}  // namespace

class DatabaseUploadTest : public QObject {
  Q_OBJECT

private slots:
  void EachKindOpensWithItsPassword() {
    test::TempDir dir;
    TPassFile xml;
    xml.Passwords.Add().ID = "Mail";
    test::WriteXmlDatabase(dir / "team.kvbd", xml, kPassword);
    TPassFile zipped;
    zipped.Passwords.Add().ID = "Bank";
    test::WriteContainerDatabase(dir / "team.kvbe", zipped, kPassword, {});
    TPassFile legacy;
    legacy.Passwords.Add().ID = "Old";
    TCurFile legacy_kind;
    legacy_kind.FileType = ftKVB;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before OpenDatabaseFile reads it. Binary mode keeps the bytes as they are, and
    // legacy_kind serves only to derive the key from the password.
    std::ofstream(dir / "old.kvb", std::ios::binary)
        << test::WriteLegacyFile(legacy, legacy_kind.KeyFromPassword(kPassword, nullptr));

    struct Case {
      const char* file;
      TFileType kind;
      const char* entry;
    };
    for (const Case& c :
         {Case{"team.kvbd", ftKVBD, "Mail"}, Case{"team.kvbe", ftKVBE, "Bank"}, Case{"old.kvb", ftKVB, "Old"}}) {
      const OpenedDatabaseFile file = OpenDatabaseFile(dir / c.file, kPassword);
      QCOMPARE(file.info.FileType, c.kind);
      // QCOMPARE leaves the test on a mismatch, so Items(0) below is reached only with exactly one
      // entry.
      QCOMPARE(file.document->Passwords.Count(), std::size_t{1});
      QCOMPARE(file.document->Passwords.Items(0).ID, std::string(c.entry));
      // A wrong password opens nothing.
      QVERIFY(!Error([&] { OpenDatabaseFile(dir / c.file, SecureString("wrong")); }).isEmpty());
    }
  }

  void OtherKindsAreRefused() {
    test::TempDir dir;
    std::ofstream(dir / "notes.txt") << "just some notes, not a database";
    // Well-formed XML with the extension of a supported kind is refused too, so the extension
    // alone does not decide.
    std::ofstream(dir / "upper.kvbd") << "<?xml version=\"1.0\"?><PASSWORDFILE></PASSWORDFILE>";
    for (const char* name : {"notes.txt", "upper.kvbd"}) {
      QCOMPARE(Error([&] { OpenDatabaseFile(dir / name, kPassword); }), QString("Unsupported database format"));
    }
  }

  // Documents anywhere in the folders are found in order; an entry whose file the container
  // lacks, other entries and the recycle bin are not sent.
  void ContainerDocumentsAreThoseItHolds() {
    test::TempDir dir;
    TPassFile document;
    // These references stay in use while more entries are added, and their addresses name the
    // contents below, so the test relies on Add leaving earlier items in place.
    TInfo2Item& first = test::AddDocumentEntry(document.Passwords, "first");
    TInfo2Item& folder = document.Passwords.Add();
    folder.IsGroup = true;
    TInfo2Item& inner = folder.SubItems().Add();
    inner.IsGroup = true;
    TInfo2Item& deep = test::AddDocumentEntry(inner.SubItems(), "deep");
    // Gets no content below, while binned gets content but lies in the recycle bin, so each is
    // left out for a single reason.
    test::AddDocumentEntry(folder.SubItems(), "missing");
    document.Passwords.Add().ID = "a password";
    TInfo2Item& binned = test::AddDocumentEntry(document.TrashCan, "binned");
    test::WriteContainerDatabase(dir / "box.kvbe", document, kPassword,
                                 {{&first, "one"}, {&deep, "three"}, {&binned, "bin"}});

    const OpenedDatabaseFile file = OpenDatabaseFile(dir / "box.kvbe", kPassword);
    QStringList found;
    for (const TInfo2Item* entry : ContainerDocuments(file)) {
      MemoryStream content;
      file.info.LoadDocumentFromDB(*entry, content);
      found << QString::fromStdString(entry->ID + "=" + content.ToString());
    }
    // Comparing the whole list checks the order, the contents and that nothing extra was found.
    // The additional parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(found, (QStringList{"first=one", "deep=three"}));

    // An XML file has no documents to send.
    TPassFile plain;
    test::AddDocumentEntry(plain.Passwords, "first");
    test::WriteXmlDatabase(dir / "plain.kvbd", plain, kPassword);
    QVERIFY(ContainerDocuments(OpenDatabaseFile(dir / "plain.kvbd", kPassword)).empty());
  }

  void InstalledNameAndTheServersNameRule() {
    // The folder goes and only the last extension is replaced, so old.v2.kvb keeps its .v2; a name
    // without an extension gets .kvbe, and .KVBE ends in lower case.
    const std::pair<const char*, const char*> names[] = {
        {"/home/ann/Team.kvbd", "Team.kvbe"},
        {"/home/ann/old.v2.kvb", "old.v2.kvbe"},
        {"Budget", "Budget.kvbe"},
        {"/home/ann/Ledger.KVBE", "Ledger.kvbe"},
    };
    for (const auto& [file, name] : names) QCOMPARE(InstalledDatabaseName(file), QString(name));

    TKVLFileObjects databases;
    databases.Add().SetName("Ledger.kvbe");
    QVERIFY(FileExistsOnServer(databases, "LEDGER.kvbe"));
    // Neither case nor a left-out extension makes a name new: ledger meets Ledger.kvbe. Ledger2
    // shows that a common beginning is not enough.
    QVERIFY(FileExistsOnServer(databases, "ledger"));
    QVERIFY(!FileExistsOnServer(databases, "Ledger2.kvbe"));
  }
};

KX_QTEST(DatabaseUploadTest);

}  // namespace kx

#include "database_upload_test.moc"
