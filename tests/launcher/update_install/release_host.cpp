/*
 * Builds a throwaway certificate chain with the openssl command line, then starts an https server
 * written in Python that serves a folder under the caller's work folder. The constructor returns
 * early when an openssl step fails and then never starts the server, so callers ask running()
 * before they use url(). The server process and the C++ side share two things: the served folder,
 * which tests may change at any time since the script opens files per request, and the request
 * log, which log() reads back.
 */
#include "launcher/update_install/release_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace morvane::test {
namespace {

// The request is logged before its path is looked at, so a 404 shows up in the log too. The port
// is printed only once TLS is in place, and flushed so that a reader of the pipe gets it at once.
const char* kServer = R"PY(
import http.server, os, ssl, sys, time
root, log, cert, key = sys.argv[1:5]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(log, "a") as f:
            f.write("GET %s UA=%s ACCEPT=%s\n" % (self.path, self.headers.get("User-Agent"), self.headers.get("Accept")))
        path = self.path.split("?")[0]
        if path == "/redirect-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/releases.json" % self.server.server_address[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"[" * 65536)
            except Exception:
                return
        cut = path.startswith("/truncated/") and path.endswith(".tar")
        name = os.path.join(root, path[len("/truncated/"):] if cut else path.lstrip("/"))
        if not os.path.isfile(name):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(name, "rb").read()
        if cut:
            data = data[: len(data) // 2]
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.handle_error = lambda request, address: None  # a client that hung up on purpose
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

}  // namespace

ReleaseHost::ReleaseHost(const std::filesystem::path& work) {
    files_ = work / "host";
    ca_ = work / "ca.pem";
    log_ = work / "requests.log";
    std::filesystem::create_directories(files_);
    // Quoted so that a work folder with blanks in its path stays one word for the shell.
    const std::string w = "'" + work.string() + "'";
    const std::string quiet = " >/dev/null 2>&1";
    if (!run("cd " + w +
             " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
             "-out ca.pem -days 2 -subj /CN=updater-test-ca" +
             quiet) ||
        !run("cd " + w +
             " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout host.key "
             "-out host.csr -subj /CN=127.0.0.1" +
             quiet) ||
        !run("cd " + w +
             " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && openssl x509 -req -in host.csr "
             "-CA ca.pem -CAkey ca.key -CAcreateserial -out host.pem -days 2 -extfile ext.cnf" +
             quiet)) {
        return;
    }
    // The unnamed stream closes at the end of this statement, so the script is whole on disk
    // before Python opens it.
    std::ofstream(work / "server.py") << kServer;
    server_.start({(work / "server.py").string(), files_.string(), log_.string(), (work / "host.pem").string(),
                   (work / "host.key").string()});
}

std::string ReleaseHost::log() const {
    // Before the first request there is no log file; the failed open then gives an empty string.
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morvane::test
