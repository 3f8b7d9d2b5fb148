// Whose programs the pet serves: the decision from what the system tells of a
// connection's owner, and, over real connections with a fake owner lookup,
// that a refused peer gets the 403 and changes nothing.

#include "kirrin/api_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <string>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;
using kirrin::api::Identity;
using kirrin::api::judge_peer;
using kirrin::api::OwnerKnown;
using kirrin::api::PeerOwner;

namespace {

// The identity that stands for the pet itself. The peers below share its session, its user, both
// or neither, so a check that ignored one half would serve a row that must be refused.
const Identity OURS{2, "S-1-5-21-1-2-3-1001"};
// The length counts UTF-8 bytes: the 14 Chinese characters take 42 and the JSON around them 23,
// which makes 65.
const std::string REFUSED = response("403 Forbidden", 65, R"({"ok":false,"error":"拒绝来自其他用户或会话的请求"})");
const std::string DEEP_THINK_STARTED = response("200 OK", 33, R"({"ok":true,"action":"deep_think"})");

// An owner the system could name. An empty user means that the session was readable but the user
// was not.
PeerOwner owner(std::uint32_t session, std::optional<std::string> user) {
    return {OwnerKnown::identity, session, std::move(user), {}};
}
const PeerOwner HIDDEN{OwnerKnown::hidden, 0, std::nullopt, {}};
// The text is the lookup's own explanation, which the verdict has to carry on unchanged.
const PeerOwner UNKNOWN{OwnerKnown::unknown, 0, std::nullopt, "the system's table names no process for the connection"};

// The rows pin down an order of checks: a hidden owner is refused even when our own identity is
// missing, whereas a known owner is then served. An unreadable user is forgiven in our session 2
// but not in session 3.
TEST(ApiPeer, ServesOnlyTheUsersOwnSessionAndFailsOpenOnlyForWhatTheSystemCannotTell) {
    const struct {
        const char* name;
        PeerOwner peer;
        std::optional<Identity> ours;
        bool served;
        bool reason;  // whether the verdict says why
    } cases[] = {
        {"our user in our session", owner(2, OURS.user), OURS, true, false},
        {"our user in another session", owner(3, OURS.user), OURS, false, true},
        {"another user in our session (run as)", owner(2, "S-1-5-21-1-2-3-1002"), OURS, false, true},
        {"another user in another session", owner(1, "S-1-5-21-1-2-3-1002"), OURS, false, true},
        {"a service in session 0", owner(0, "S-1-5-18"), OURS, false, true},
        {"a process the system will not show us", HIDDEN, OURS, false, true},
        {"... even when our own identity is unknown", HIDDEN, std::nullopt, false, true},
        {"our session, user unreadable (an elevated program of ours)", owner(2, std::nullopt), OURS, true, true},
        {"another session, user unreadable", owner(3, std::nullopt), OURS, false, true},
        {"owner not in the system's table", UNKNOWN, OURS, true, true},
        {"our own identity unknown", owner(3, "S-1-5-18"), std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kirrin::api::PeerVerdict verdict = judge_peer(c.peer, c.ours);
        EXPECT_EQ(verdict.served, c.served);
        // Being served does not imply an empty reason: the rows that are served for lack of
        // knowledge must say so too.
        EXPECT_EQ(!verdict.reason.empty(), c.reason) << verdict.reason;
    }
    EXPECT_EQ(judge_peer(UNKNOWN, OURS).reason, UNKNOWN.reason);
}

// Owners by the client's port, as the system's table of connections would give them.
class FakeOwners {
public:
    // Replaces an earlier owner of the same port, since the kernel may hand a port out again to a
    // later client.
    void set(std::uint16_t client_port, PeerOwner owner) {
        const std::lock_guard held(lock_);
        owners_[client_port] = std::move(owner);
    }
    // Runs as the server's lookup, possibly on another thread than set, hence the lock. A failed
    // getpeername and a port not in the table both give a default PeerOwner.
    PeerOwner of(const kirrin::api::Socket& conn) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(static_cast<int>(conn.get()), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
        const std::lock_guard held(lock_);
        const auto found = owners_.find(ntohs(peer.sin_port));
        return found == owners_.end() ? PeerOwner{} : found->second;
    }

private:
    std::mutex lock_;
    std::map<std::uint16_t, PeerOwner> owners_;
};

// A client connection whose port the fake table knows before it sends.
struct Client {
    // The port exists only once connect has bound the socket, so the test must construct the
    // client, then call set, then call exchange.
    explicit Client(std::uint16_t server_port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
        port = ntohs(local.sin_port);
    }
    ~Client() { ::close(fd); }
    // The destructor closes fd, so a copy would close the same descriptor twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Reads until the server closes the connection or recv fails, so it suits only answers that
    // end with a close. MSG_NOSIGNAL turns a send to a closed peer into an error instead of a
    // SIGPIPE that would end the test program.
    std::string exchange(const std::string& request) const {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

    int fd = -1;
    std::uint16_t port = 0;
};

TEST(ApiPeer, AnotherUsersProgramGetsThe403AndChangesNothing) {
    // Declared before the loop, whose lookup holds a reference to it, so that it is destroyed
    // after the loop.
    FakeOwners owners;
    ScriptedLoop loop(pet_mappings(), kirrin::api::start_detached,
                      [&](const kirrin::api::Socket& conn) { return judge_peer(owners.of(conn), OURS); });
    const struct {
        const char* name;
        PeerOwner owner;
        bool served;
    } cases[] = {
        {"another session", owner(3, OURS.user), false},
        {"another user", owner(2, "S-1-5-21-1-2-3-1002"), false},
        {"hidden", HIDDEN, false},
        {"unknown", UNKNOWN, true},
        {"ours", owner(2, OURS.user), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one loop, and a served one leaves deep_think playing and automatic mode
        // off, so both are set back first.
        loop.with_state([](kirrin::PetState& s) {
            s.current = "stand";
            s.auto_mode = true;
        });
        for (const std::string path : {"/api/status", "/api/events", "/api/auto"}) {
            // Exchange waits for the close, which an event stream granted to a served peer need
            // not bring. Refused peers get the same 403 on each path, even though all are asked
            // with POST.
            if (c.served) continue;
            const Client client(loop.port());
            owners.set(client.port, c.owner);
            EXPECT_EQ(client.exchange("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n"), REFUSED) << path;
        }
        const Client client(loop.port());
        // Each client is a new connection with its own port, so the owner has to be entered again.
        owners.set(client.port, c.owner);
        EXPECT_EQ(client.exchange("POST /api/play/deepthink HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n"),
                  c.served ? DEEP_THINK_STARTED : REFUSED);
        // Gives the loop a pass in which an action let through by mistake would show in the state
        // read below.
        loop.wait_passes(1);
        // A refused request never reached the engine: not even automatic mode ended.
        EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.auto_mode; }), !c.served);
        EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.current; }), c.served ? "deep_think" : "stand");
    }
}

}  // namespace
