// kx_server: the server as a program driven by switches (see desktop_host.h).
//   kx_server [--home DIR] [/start | /stop | /quit]

#include "server/desktop/desktop_host.h"

int main(int argc, char** argv) { return kx::RunDesktopServer(argc, argv); }
