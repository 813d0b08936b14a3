#pragma once
// The console's certificate tools: a certificate authority (0x16132) and a TLS server
// certificate signed by one (0x16131), made by the openssl command-line tool.
//
// Each request works in a private folder (0700) of its own below the home, where the tool runs
// and writes its configuration, request, key and certificate by relative name; the folder goes
// with whatever is left in it. The new key (0600) and certificate are then moved into "Cert"
// (server) or "CA" (authority), both 0700. Pass phrases reach the tool through pipes, never its
// arguments or environment, and are never answered back. The CA files a server certificate is
// signed with must lie in "CA". Values written into the tool's configuration are escaped ('\'
// and '$'); a value with a control character or a double quote is refused before anything is
// written. One lock keeps the requests one at a time.

#include <string>
#include <string_view>
#include <vector>

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

// The configuration texts, CR LF line ends.
std::string ServerCertificateConfig(const std::vector<std::string>& subject_lines);
std::string ServerCertificateExtensions(const std::vector<std::string>& domains,
                                        const std::vector<std::string>& addresses);
std::string CACertificateConfig(const std::vector<std::string>& subject_lines, std::string_view key_file);

bool HandleCreateServerCertificate(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleCreateCACertificate(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

void AddCertificateRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
