/*
 * Checks the role, group, seal, severity and event texts against literal wording, mostly in
 * English, and the shared texts in English and then German. Two of the tests run once per row of
 * their _data function; the others go through their values in one body. The language and the
 * global strings are shared by the whole process, so the test that switches them puts English back
 * for whatever runs next.
 */
#include "console/session/display_texts.h"

#include <QScopeGuard>
#include <QtTest>

#include "console/base/language_switch.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/item.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class DisplayTextsTest : public QObject {
  Q_OBJECT

private slots:
  void RolesOfUsersAndKindsOfGroups_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<uint>("bits");  // a user's roles, or for a group 1 when synchronised
    QTest::addColumn<QString>("text");
    QTest::newRow("DB administrator and log reader")
        << "user" << uint(kRoleDBAdmin | kRoleLogReader) << "DB Administrator, Log Reader";
    QTest::newRow("super administrator hides the rest")
        << "user" << uint(kRoleSuperAdmin | kRoleDBAdmin) << "Super Administrator";
    // The bits are given in another order than the expected text, which shows that the order comes
    // from the table in GetRolesString.
    QTest::newRow("every other role in order")
        << "user" << uint(kRoleLogReader | kRoleADOperator | kRoleUserAdmin | kRoleServerAdmin)
        << "Server Administrator, Account Administrator, AD Operator, Log Reader";
    QTest::newRow("no role") << "user" << 0u << "";
    QTest::newRow("synchronised group") << "group" << 1u << "AD Group";
    QTest::newRow("standard group") << "group" << 0u << "Standard Group";
    QTest::newRow("a database") << "database" << 0u << "";
    QTest::newRow("nothing") << "none" << 0u << "";
  }
  void RolesOfUsersAndKindsOfGroups() {
    QFETCH(QString, kind);
    QFETCH(uint, bits);
    QFETCH(QString, text);
    TKVLUserObject user;
    user.ServerRoles = bits;
    TKVLGroupObject group;
    group.AdsSync = bits != 0;
    TKVLFileObject database;
    // The casts give the branches of the conditional a common type. A kind other than the three
    // names, such as "none", ends as a null pointer.
    const TKVLItem* item = kind == "user"       ? static_cast<const TKVLItem*>(&user)
                           : kind == "group"    ? static_cast<const TKVLItem*>(&group)
                           : kind == "database" ? static_cast<const TKVLItem*>(&database)
                                                : nullptr;
    QCOMPARE(GetRolesString(item), text);
  }

  void GroupKindsByAuthMode() {
    // Both bits are set to pin down that the Windows account bit wins.
    QCOMPARE(GroupTypeToStr(kAuthModeWindowsAccount | kAuthModeAzure), QString("AD Security Group"));
    QCOMPARE(GroupTypeToStr(kAuthModeAzure), QString("Azure AD Group"));
    QCOMPARE(GroupTypeToStr(kAuthModeOwn | kAuthModeSingleSignOn), QString("Standard Group"));
  }

  void SealStatesAndSeverities() {
    QStringList seals;
    // Runs one step past each end of the listed states 1 to 4, so both 0 and 5 must read
    // "Unsealed".
    for (int status = 0; status <= 5; ++status) seals << SealStatusToStr(status);
    QCOMPARE(seals,
             (QStringList{"Unsealed", "Sealed", "Waiting for Approval", "Approval granted", "Broken", "Unsealed"}));
    QStringList severities;
    for (std::uint16_t value = 0; value <= 8; ++value) severities << SeveretyToStr(value);
    QCOMPARE(severities, (QStringList{"Emergency", "Alert", "Critical", "Error", "Warning", "Notice", "Informational",
                                      "Debug", ""}));
  }

  void EventIds_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("101") << 101 << "Log on with a client application.";
    QTest::newRow("105") << 105 << "Connecting to the server.";
    QTest::newRow("406") << 406 << "Folder deleted.";
    QTest::newRow("613") << 613 << "User disconnected from the server.";
    QTest::newRow("642") << 642 << "Deleting a tenant object.";
    QTest::newRow("708") << 708 << "Object has been updated by synchronizing with Active Directory.";
    QTest::newRow("803") << 803 << "Receiving a file from the mirror server.";
    QTest::newRow("405 not listed") << 405 << "";
    QTest::newRow("616 not listed") << 616 << "";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("65535") << 65535 << "";
  }
  void EventIds() {
    QFETCH(int, id);
    QFETCH(QString, text);
    // The column is an int, so the narrowing to 16 bits happens here; a row above 65535 would wrap
    // and test another id (65536 becomes 0).
    QCOMPARE(EventIdToStr(static_cast<std::uint16_t>(id)), text);
  }

  void SharedTextsInEnglishAndGerman() {
    // A failed QCOMPARE returns from the function at once, so the return to English sits in a
    // scope guard, which runs on that path too.
    const auto english = qScopeGuard([] {
      LanguageSwitch::Instance().Apply(1);
      LoadTranslatedStrings();
    });
    LoadTranslatedStrings();
    QCOMPARE(strSReadOnly, QString(" - [Read-Only]"));
    QCOMPARE(strsECCard, QString("Banking"));
    QCOMPARE(strSEntriesPrinted, QString("Entries of database %s have been printed"));
    QCOMPARE(TranslatedString("STRSREADY"), QString("Ready"));
    QCOMPARE(TranslatedString("strsrdp"), QString("Remote Desktop Connection"));
    QCOMPARE(TranslatedString("strSNoSuchText"), QString());

    LanguageSwitch::Instance().Apply(2);
    // Fetches the globals again after the switch. The checks on strSReady and TranslatedString
    // depend on it, while SealStatusToStr and EventIdToStr translate at the call.
    LoadTranslatedStrings();
    QCOMPARE(strSReady, QString("Bereit"));
    QCOMPARE(strSReadOnly, QString(" - [Schreibgeschützt]"));
    QCOMPARE(strsGroup, QString("Ordner"));
    QCOMPARE(TranslatedString("strSUserAdded"), QString("Ein neuer Benutzer wurde hinzugefügt."));
    QCOMPARE(SealStatusToStr(2), QString("Wartet auf Genehmigung"));
    QCOMPARE(EventIdToStr(615), QString("Server gestartet."));
    // Event 105 and the group kinds have fixed English texts, so they must not change in German.
    QCOMPARE(EventIdToStr(105), QString("Connecting to the server."));
    QCOMPARE(GroupTypeToStr(0), QString("Standard Group"));
    TKVLUserObject user;
    user.ServerRoles = kRoleDBAdmin | kRoleLogReader;
    QCOMPARE(GetRolesString(&user), QString("DB-Administrator, Protokollleser"));
  }
};

KX_QTEST(DisplayTextsTest);

}  // namespace kx

#include "display_texts_test.moc"
