// What the pet's peer check sees of a connection, under the real system calls,
// for tests/e2e/api_peer.test.py. Prints one JSON object on standard output.
//
//   peer_probe lookup       a connection to a listener of its own: whether the
//                           system names connections' owners, what it tells of
//                           this connection's client and of a child process, the
//                           probe's own identity, and what one lookup costs
//   peer_probe wait         sleeps (the child of lookup)
//   peer_probe ask PORT     sends a status request to 127.0.0.1:PORT and prints
//                           the answer, as a Windows program driving the pet

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "common/handle_win32.h"
#include "common/json_writer.h"
#include "kirrin/api_peer.h"
#include "kirrin/api_socket.h"

namespace {

using kirrin::api::PeerOwner;
using kirrin::api::Socket;

void print(common::json::Writer& w) {
    const std::string text = w.take();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_owner(common::json::Writer& w, const PeerOwner& owner) {
    w.begin_object();
    w.key("known");
    switch (owner.known) {
        case kirrin::api::OwnerKnown::identity: w.string("identity"); break;
        case kirrin::api::OwnerKnown::hidden: w.string("hidden"); break;
        case kirrin::api::OwnerKnown::unknown: w.string("unknown"); break;
    }
    w.key("session");
    w.unsigned_integer(owner.session);
    w.key("user");
    if (owner.user) {
        w.string(*owner.user);
    } else {
        w.null();
    }
    w.key("reason");
    w.string(owner.reason);
    w.end_object();
}

Socket connect_to(std::uint16_t port) {
    Socket client(static_cast<Socket::Native>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(static_cast<SOCKET>(client.get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Socket();
    }
    return client;
}

// A sleeping copy of this program: another process of the same user and session.
common::Handle start_child() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\" wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return common::Handle();
    }
    CloseHandle(info.hThread);
    return common::Handle(info.hProcess);
}

int lookup() {
    common::Result<Socket> listener = kirrin::api::listen_loopback(0);
    if (!listener) return 2;
    const Socket client = connect_to(kirrin::api::local_port(*listener));
    std::optional<Socket> accepted = kirrin::api::accept_connection(*listener);
    if (!client || !accepted) return 3;

    common::json::Writer w;
    w.begin_object();
    w.key("owners_known");
    w.boolean(kirrin::api::owners_known(*listener));
    w.key("own");
    if (const std::optional<kirrin::api::Identity> own = kirrin::api::own_identity()) {
        w.begin_object();
        w.key("session");
        w.unsigned_integer(own->session);
        w.key("user");
        w.string(own->user);
        w.end_object();
    } else {
        w.null();
    }
    constexpr int rounds = 20;
    const auto began = std::chrono::steady_clock::now();
    PeerOwner peer;
    for (int i = 0; i < rounds; ++i) peer = kirrin::api::peer_owner(*accepted);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    w.key("peer");
    write_owner(w, peer);
    w.key("lookup_ms");
    w.floating(took.count() / rounds);
    w.key("self");
    write_owner(w, kirrin::api::process_owner(GetCurrentProcessId()));
    const common::Handle child = start_child();
    w.key("child");
    write_owner(w, child ? kirrin::api::process_owner(GetProcessId(child.get())) : PeerOwner{});
    if (child) TerminateProcess(child.get(), 0);
    w.key("gone");
    write_owner(w, kirrin::api::process_owner(0xFFFFFFF0u));
    w.end_object();
    print(w);
    return 0;
}

int ask(std::uint16_t port) {
    const Socket conn = connect_to(port);
    if (!conn) return 3;
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(static_cast<SOCKET>(conn.get()), request.data(), static_cast<int>(request.size()), 0);
    std::string answer;
    char buffer[4096];
    for (int n; (n = recv(static_cast<SOCKET>(conn.get()), buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    common::json::Writer w;
    w.begin_object();
    w.key("answer");
    w.string(answer);
    w.end_object();
    print(w);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"wait") {
        Sleep(60'000);
        return 0;
    }
    WSADATA winsock{};
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 2;
    if (mode == L"lookup") return lookup();
    if (mode == L"ask" && argc > 2) return ask(static_cast<std::uint16_t>(_wtoi(argv[2])));
    std::fputs("usage: peer_probe lookup | wait | ask PORT\n", stderr);
    return 2;
}
