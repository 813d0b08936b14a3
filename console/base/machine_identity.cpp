/*
 * Builds the token that identifies this machine and profile. GetMachineToken gathers the serial,
 * the adapter address and the profile's stored secret, and MachineTokenFrom hashes them. The token
 * stays the same only while all three do, so another first adapter or a lost secret file yields a
 * new one.
 */
#include "console/base/machine_identity.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <climits>

#include "console/base/console_utilities.h"
#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "platform/machine_serial.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr int kSecretSize = 32;
constexpr const char* kSecretFileName = "machine_token.key";

}  // namespace

QString GetVolumeSerialStr() { return QString::fromStdString(GetDriveCSerial()); }

QString GetMACAddressStr() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return QString();
  unsigned best_index = UINT_MAX;
  QString best;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // The list has entries of several address families, and ifa_addr may be null. Only AF_PACKET
    // entries hold the sockaddr_ll that the cast below relies on.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // The reported length can exceed the 8 bytes of sll_addr, so it is capped before the bytes are
    // read.
    const int length = std::min<int>(link->sll_halen, sizeof link->sll_addr);
    if (length == 0 || std::all_of(link->sll_addr, link->sll_addr + length, [](unsigned char b) { return b == 0; })) {
      continue;
    }
    const auto index = static_cast<unsigned>(link->sll_ifindex);
    // The lowest index wins whatever the order of the list.
    if (index >= best_index) continue;
    best_index = index;
    QStringList pairs;
    for (int i = 0; i < length; ++i) pairs << QStringLiteral("%1").arg(link->sll_addr[i], 2, 16, QChar('0')).toUpper();
    best = pairs.join(':');
  }
  ::freeifaddrs(list);
  return best;
}

QByteArray ProfileTokenSecret(const fs::path& data_folder) {
  const fs::path file = data_folder / kSecretFileName;
  QFile existing(QString::fromStdString(file.string()));
  if (existing.open(QIODevice::ReadOnly)) {
    QByteArray secret = existing.readAll();
    // A file of any other size is treated like a missing one and overwritten below.
    if (secret.size() == kSecretSize) return secret;
  }
  unsigned char bytes[kSecretSize];
  if (RAND_bytes(bytes, kSecretSize) != 1) throw Exception("No random bytes for the machine token");
  const QByteArray secret(reinterpret_cast<const char*>(bytes), kSecretSize);
  // The size is passed along because random bytes may contain zeros.
  AtomicWriteFile(file, std::string_view(secret.constData(), secret.size()), 0600);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return secret;
}

QString MachineTokenFrom(const QString& serial, const QString& mac, const QByteArray& secret) {
  const QByteArray text = (serial + mac + QString::fromLatin1(secret.toHex())).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

QString GetMachineToken() {
  return MachineTokenFrom(GetVolumeSerialStr(), GetMACAddressStr(),
                          ProfileTokenSecret(g_AppDataFolder.toStdString()));
}

}  // namespace kx
