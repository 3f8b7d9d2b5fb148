/*
 * Finds the process at the far end of a loopback connection, and that process's session and user.
 * peer_owner reads the connection's two addresses, looks up the client's row in the system's TCP
 * table and hands the process id found there to process_owner. owners_known searches the table of
 * listeners instead, where the owner has to be this very process. Failures come back as values,
 * not exceptions: an unknown owner carries the reason as text, which judge_peer passes on in its
 * verdict.
 */
#include "kirrin/api_peer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs first.
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>

#include <vector>

#include "common/handle_win32.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace kirrin::api {
namespace {

SOCKET raw(const Socket& socket) { return static_cast<SOCKET>(socket.get()); }

// LocalFree returns null when it succeeds, hence the comparison in close.
struct LocalMemoryTraits {
    using Native = HLOCAL;
    static Native none() { return nullptr; }
    static bool close(Native memory) { return LocalFree(memory) == nullptr; }
};

std::string error_text(DWORD code) { return common::win32_error_text(static_cast<std::uint32_t>(code)); }

PeerOwner unknown(std::string reason) { return {OwnerKnown::unknown, 0, std::nullopt, std::move(reason)}; }

// The system's table of IPv4 connections with their owning processes; kind
// says which rows. Grows the buffer while connections come between the calls.
common::Result<std::vector<unsigned char>> tcp_table(TCP_TABLE_CLASS kind) {
    std::vector<unsigned char> table(16 * 1024);
    // The table can outgrow the buffer again between two calls, so the tries are limited; after
    // eight the last error is reported.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto size = static_cast<DWORD>(table.size());
        const DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, kind, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER) return common::err(error_text(result));
        // The failed call has stored the size it needs in size. A quarter more leaves room for
        // connections opened before the next try: a need of 40000 bytes gives a buffer of 50000.
        table.resize(size + size / 4);
    }
    return common::err(error_text(ERROR_INSUFFICIENT_BUFFER));
}

// Compares both ends, because a loopback connection has two rows, one for each end, with the
// addresses swapped. The result points into table and is valid only while table lives unchanged.
const MIB_TCPROW_OWNER_PID* find_row(const std::vector<unsigned char>& table, const sockaddr_in& local,
                                     const sockaddr_in& remote) {
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // Addresses and ports are in network order, the port in the low 16 bits.
        if (row.dwLocalAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
            row.dwRemoteAddr == remote.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == remote.sin_port) {
            return &row;
        }
    }
    return nullptr;
}

std::optional<std::string> token_user(HANDLE process) {
    common::Handle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.receive())) return std::nullopt;
    DWORD size = 0;
    // Called without a buffer, this is expected to fail and only tells the size needed. If it
    // cannot tell even that, size stays 0 and the check below gives up.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return std::nullopt;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) {
        return std::nullopt;
    }
    // The system allocated the text for the caller to free with LocalFree; owned does so on
    // return, after the UTF-8 copy has been made.
    const common::Owner<LocalMemoryTraits> owned(text);
    return common::utf16_to_utf8(common::utf16_units(text));
}

}  // namespace

PeerOwner process_owner(std::uint32_t pid) {
    // A client inside the pet's own process gets the same identity that judge_peer compares with,
    // without the process being opened.
    if (pid == GetCurrentProcessId()) {
        const std::optional<Identity> ours = own_identity();
        if (!ours) return unknown("the pet's own session and user cannot be read");
        return {OwnerKnown::identity, ours->session, ours->user, {}};
    }
    const common::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        const DWORD error = GetLastError();
        // The distinction decides the verdict: judge_peer refuses a hidden owner but serves an
        // unknown one. Only a denied access counts as hidden; other errors, such as that for a
        // process id no longer in use, become unknown with their text.
        if (error == ERROR_ACCESS_DENIED) return {OwnerKnown::hidden, 0, std::nullopt, {}};
        return unknown("the peer's process cannot be opened: " + error_text(error));
    }
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) return {OwnerKnown::hidden, 0, std::nullopt, {}};
        return unknown("the peer's session cannot be read: " + error_text(error));
    }
    // An unreadable token leaves only the user absent; the session still counts as a known
    // identity.
    return {OwnerKnown::identity, session, token_user(process.get()), {}};
}

// All or nothing: without the user there is no identity, even if the session was read, and
// system_peer_check then returns no check.
std::optional<Identity> own_identity() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
    std::optional<std::string> user = token_user(GetCurrentProcess());
    if (!user) return std::nullopt;
    return Identity{session, std::move(*user)};
}

bool owners_known(const Socket& listener) {
    sockaddr_in local{};
    int size = sizeof local;
    if (getsockname(raw(listener), reinterpret_cast<sockaddr*>(&local), &size) == SOCKET_ERROR) return false;
    const common::Result<std::vector<unsigned char>> table = tcp_table(TCP_TABLE_OWNER_PID_LISTENER);
    if (!table) return false;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        if (row.dwLocalAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == local.sin_port) {
            // The first row with the listener's address and port settles it: another process id
            // there means that the table does not name the real owner.
            return row.dwOwningPid == GetCurrentProcessId();
        }
    }
    return false;
}

PeerOwner peer_owner(const Socket& conn) {
    sockaddr_in local{};
    sockaddr_in remote{};
    int local_size = sizeof local;
    int remote_size = sizeof remote;
    if (getsockname(raw(conn), reinterpret_cast<sockaddr*>(&local), &local_size) == SOCKET_ERROR ||
        getpeername(raw(conn), reinterpret_cast<sockaddr*>(&remote), &remote_size) == SOCKET_ERROR) {
        return unknown("the connection's addresses cannot be read: " +
                       error_text(static_cast<DWORD>(WSAGetLastError())));
    }
    const common::Result<std::vector<unsigned char>> table = tcp_table(TCP_TABLE_OWNER_PID_CONNECTIONS);
    if (!table) return unknown("the system's table of connections cannot be read: " + table.error());
    // The client's end: its local address is our remote one, and the other way round.
    const MIB_TCPROW_OWNER_PID* row = find_row(*table, remote, local);
    if (row == nullptr) return unknown("the connection is not in the system's table");
    // Process id 0 belongs to the system's idle process, never to a client, so it is not looked
    // up.
    if (row->dwOwningPid == 0) return unknown("the system's table names no process for the connection");
    return process_owner(row->dwOwningPid);
}

}  // namespace kirrin::api
