#pragma once
// The words of the binary protocol in one place: request codes, answer statuses, packet flags
// and the size limits of the requests that arrive before a log-in. Clients, the server and the
// mirror link all take them from here.

#include <cstdint>
#include <string_view>

namespace kx {

// ---- packet flags (the clear word after the frame's length) ----
inline constexpr std::uint32_t kPacketFlagECB = 0x1;
inline constexpr std::uint32_t kPacketFlagCompressed = 0x2;
inline constexpr std::uint32_t kPacketFlagCBC = 0x4;
// Answers with more data than this (Data plus Data2) are compressed before encryption.
inline constexpr std::uint64_t kCompressAbove = 0x100000;

// ---- request codes ----
// Requests are routed on the command bits; bit 28 marks a change a client made offline.
inline constexpr std::uint32_t kRequestCodeMask = 0x0FFFFFFF;
inline constexpr std::uint32_t kOfflineBit = 0x10000000;

// The log-ins. The client kinds of the password log-in:
inline constexpr std::uint32_t kRequestClientLogin = 0x16001;   // Windows client, basic edition
inline constexpr std::uint32_t kRequestMobileLogin = 0x1602A;   // mobile client
inline constexpr std::uint32_t kRequestQuillLogin = 0x1602B;    // Windows client, Quill edition
inline constexpr std::uint32_t kRequestAndroidLogin = 0x1602C;  // Android app
inline constexpr std::uint32_t kRequestIOSLogin = 0x1602D;      // iOS app
inline constexpr std::uint32_t kRequestMacOSLogin = 0x1602E;    // macOS app
inline constexpr std::uint32_t kRequestServerManagerLogin = 0x16023;  // the console
inline constexpr std::uint32_t kRequestMirrorLogin = 0x1602F;         // a principal on its mirror
// Integrated Windows log-in, challenge and log-in step, for the basic and the Quill edition.
inline constexpr std::uint32_t kRequestSSPIChallenge = 0x16611;
inline constexpr std::uint32_t kRequestSSPILogin = 0x16612;
inline constexpr std::uint32_t kRequestQuillSSPIChallenge = 0x16613;
inline constexpr std::uint32_t kRequestQuillSSPILogin = 0x16614;
// Azure AD access-token log-in, basic and Quill edition.
inline constexpr std::uint32_t kRequestAzureLogin = 0x16622;
inline constexpr std::uint32_t kRequestQuillAzureLogin = 0x16624;
inline constexpr std::uint32_t kRequestDisconnectUser = 0x16055;
// Reading databases and the directory.
inline constexpr std::uint32_t kRequestGetDatabaseRights = 0x16002;
inline constexpr std::uint32_t kRequestGetDatabase = 0x16003;
inline constexpr std::uint32_t kRequestGetDatabases = 0x16033;
inline constexpr std::uint32_t kRequestCloseDatabase = 0x16034;
inline constexpr std::uint32_t kRequestGetDatabaseXML = 0x16035;
inline constexpr std::uint32_t kRequestGetDatabaseXML2 = 0x16116;
inline constexpr std::uint32_t kRequestEntriesPrinted = 0x16310;
inline constexpr std::uint32_t kRequestEntriesExported = 0x16311;
inline constexpr std::uint32_t kRequestGetDirectory = 0x16504;
inline constexpr std::uint32_t kRequestGetUserList = 0x16505;
// The administration of databases (the console), and a client's change of a database's own values.
inline constexpr std::uint32_t kRequestModifyDatabase = 0x16013;
inline constexpr std::uint32_t kRequestDeleteDatabase = 0x16015;
inline constexpr std::uint32_t kRequestChangeDatabaseKey = 0x16120;
inline constexpr std::uint32_t kRequestDatabaseProperties = 0x16130;
inline constexpr std::uint32_t kRequestInstallDatabase = 0x16402;
inline constexpr std::uint32_t kRequestCreateDatabase = 0x16403;
inline constexpr std::uint32_t kRequestCreatePrivateDatabase = 0x16404;
// The opening sequence of every connection.
inline constexpr std::uint32_t kRequestTransportMode = 0x16601;
inline constexpr std::uint32_t kRequestKeyExchange = 0x16602;
// Mirroring: the console reads and writes a server's mirror settings; a principal, logged in on
// its mirror, asks for the mirror's status and list, sends one file or deletion, fetches one file.
inline constexpr std::uint32_t kRequestGetMirrorSettings = 0x16080;
inline constexpr std::uint32_t kRequestSetMirrorSettings = 0x16081;
inline constexpr std::uint32_t kRequestMirrorStatus = 0x16701;
inline constexpr std::uint32_t kRequestMirrorReceiveFile = 0x16702;
inline constexpr std::uint32_t kRequestMirrorGetObject = 0x16703;
// The console's certificate tools: a TLS server certificate signed by a CA, and a CA.
inline constexpr std::uint32_t kRequestCreateServerCertificate = 0x16131;
inline constexpr std::uint32_t kRequestCreateCACertificate = 0x16132;
// Server control: pause, continue, stop, restart, the log file's name; a user's own password.
inline constexpr std::uint32_t kRequestPauseServer = 0x16016;
inline constexpr std::uint32_t kRequestContinueServer = 0x16017;
inline constexpr std::uint32_t kRequestStopServer = 0x16018;
inline constexpr std::uint32_t kRequestRestartServer = 0x16019;
inline constexpr std::uint32_t kRequestGetLogFileName = 0x16025;
inline constexpr std::uint32_t kRequestChangeMasterPassword = 0x6019;
// The server information, the console's full fetch, and the options.
inline constexpr std::uint32_t kRequestGetServerInfo = 0x16020;
inline constexpr std::uint32_t kRequestGetServerConfig = 0x16021;
inline constexpr std::uint32_t kRequestSetServerOptions = 0x16028;
// The default security policy and the client local policy.
inline constexpr std::uint32_t kRequestGetPolicies = 0x16110;
inline constexpr std::uint32_t kRequestSetPolicies = 0x16111;
inline constexpr std::uint32_t kRequestGetLocalPolicy = 0x16501;
inline constexpr std::uint32_t kRequestGetLocalPolicy2 = 0x16502;
inline constexpr std::uint32_t kRequestSetLocalPolicy = 0x16503;
// Users and groups (the console), and the directory synchronisation of one user or group.
inline constexpr std::uint32_t kRequestDeleteUser = 0x16008;
inline constexpr std::uint32_t kRequestGetClients = 0x16010;
inline constexpr std::uint32_t kRequestModifyUser = 0x16012;
inline constexpr std::uint32_t kRequestAddUser = 0x16014;
inline constexpr std::uint32_t kRequestGetGroups = 0x16029;
inline constexpr std::uint32_t kRequestDeleteGroup = 0x16030;
inline constexpr std::uint32_t kRequestAddGroup = 0x16031;
inline constexpr std::uint32_t kRequestModifyGroup = 0x16032;
inline constexpr std::uint32_t kRequestResetTwoFactor = 0x16060;
inline constexpr std::uint32_t kRequestSyncUser = 0x16061;
inline constexpr std::uint32_t kRequestSyncGroup = 0x16062;
// Permissions on databases, folders and entries; an entry's shares.
inline constexpr std::uint32_t kRequestAddPermission = 0x16036;
inline constexpr std::uint32_t kRequestModifyPermission = 0x16037;
inline constexpr std::uint32_t kRequestDeletePermissions = 0x16038;
inline constexpr std::uint32_t kRequestDeleteEntryShares = 0x16039;
// Alerts, and the Azure tenants the directory synchronisation reads.
inline constexpr std::uint32_t kRequestGetAlerts = 0x16049;
inline constexpr std::uint32_t kRequestDeleteAlert = 0x16050;
inline constexpr std::uint32_t kRequestAddAlert = 0x16051;
inline constexpr std::uint32_t kRequestModifyAlert = 0x16052;
inline constexpr std::uint32_t kRequestAddTenant = 0x16121;
inline constexpr std::uint32_t kRequestModifyTenant = 0x16122;
inline constexpr std::uint32_t kRequestDeleteTenant = 0x16123;
// Entries and folders of a database.
inline constexpr std::uint32_t kRequestUpdateEntry = 0x16101;
inline constexpr std::uint32_t kRequestAddEntry = 0x16102;
inline constexpr std::uint32_t kRequestLockEntry = 0x16103;
inline constexpr std::uint32_t kRequestUnlockEntry = 0x16104;
inline constexpr std::uint32_t kRequestDeleteEntry = 0x16105;
inline constexpr std::uint32_t kRequestDeleteFolder = 0x16106;
inline constexpr std::uint32_t kRequestAddEntry2 = 0x16107;
inline constexpr std::uint32_t kRequestRenameFolder = 0x16108;
inline constexpr std::uint32_t kRequestMoveEntry = 0x16109;
inline constexpr std::uint32_t kRequestUpdateFolder = 0x1610C;
inline constexpr std::uint32_t kRequestImportEntries = 0x1610D;
inline constexpr std::uint32_t kRequestDeleteEntries = 0x16115;
inline constexpr std::uint32_t kRequestLogEntryAccess = 0x16300;
// Sealed entries: access to one, and breaking its seal.
inline constexpr std::uint32_t kRequestSealedAccess = 0x16301;
inline constexpr std::uint32_t kRequestBreakSeal = 0x16302;
// Entry icons and categories.
inline constexpr std::uint32_t kRequestSaveIcon = 0x1610A;
inline constexpr std::uint32_t kRequestDeleteIcon = 0x1610B;
inline constexpr std::uint32_t kRequestAddCategory = 0x16200;
inline constexpr std::uint32_t kRequestDeleteCategory = 0x16201;
inline constexpr std::uint32_t kRequestClearCategories = 0x16202;
// An entry's attached document: upload and download.
inline constexpr std::uint32_t kRequestUploadDocument = 0x16400;
inline constexpr std::uint32_t kRequestDownloadDocument = 0x16401;

// ---- answer statuses (the result word) ----
inline constexpr std::uint32_t kStatusOK = 0;
inline constexpr std::uint32_t kStatusReconnect = 1;
inline constexpr std::uint32_t kStatusPaused = 5;
// The data part could not be written into its stream.
inline constexpr std::uint32_t kStatusDataNotWritten = 6;
inline constexpr std::uint32_t kStatusFailed = 9;
// Log-in answers: a second factor is needed or wrong; the second factor is not set up yet (the
// answer carries its QR code and secret); logged in, but the password must be changed.
inline constexpr std::uint32_t kStatusTwoFactorCode = 21;
inline constexpr std::uint32_t kStatusTwoFactorSetup = 22;
inline constexpr std::uint32_t kStatusMustChangePassword = 23;

// ---- the opening sequence ----
// Transport-mode bit: the client wants the ECDH exchange.
inline constexpr std::uint32_t kTransportModeECDH = 0x2;
// The mode the console announces.
inline constexpr std::string_view kDefaultTransportMode = "07";
// Largest text and public key the transport-mode and key-exchange requests may carry.
inline constexpr std::uint32_t kMaxPreLoginTextSize = 255;
inline constexpr std::uint32_t kMaxPeerKeySize = 0xFFFF;
// The limits of the log-in requests' parts.
inline constexpr std::uint32_t kMaxLoginTextSize = 0xFFFF;
inline constexpr std::uint32_t kMaxLoginNameSize = 255;
inline constexpr std::uint32_t kMaxMirrorHashSize = 260;
inline constexpr std::uint32_t kMaxLoginTokenSize = 0xFFFF;

}  // namespace kx
