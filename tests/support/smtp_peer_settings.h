#pragma once
// For mail tests (header only): the settings that send the server's mail to a local SmtpPeer.

#include <chrono>

#include "core/model/smtp_settings.h"
#include "server/core/mail/email_sender.h"
#include "tests/support/smtp_peer.h"

namespace kx::test {

// Names the peer as the mail server and server@kx.test ("Kelvane Server") as the sender.
inline void SendThroughPeer(TSMTPSettings& settings, const SmtpPeer& peer) {
  settings.SMTPServer = "127.0.0.1";
  settings.SMTPPort = peer.Port();
  settings.SenderEMail = "server@kx.test";
  settings.SenderName = "Kelvane Server";
}

// A sender quick enough for a test against the peer: a pass every 10 ms, a first pause of 100 ms
// after a failure, the peer's certificates trusted.
inline void TuneForPeer(TEmailSenderTuning& tuning, const SmtpPeer& peer) {
  tuning.pass_period = std::chrono::milliseconds(10);
  tuning.first_pause = std::chrono::milliseconds(100);
  tuning.ca_file = peer.CaFile();
}

}  // namespace kx::test
