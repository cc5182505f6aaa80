// Starting a program as a session's user, in place of a user token and
// CreateProcessAsUser: the token is the user's identity (user, group and
// supplementary groups) with an environment built for the session, never
// the caller's own environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/session/OrvelSession.h"

namespace platform::session {

struct UserToken {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string userName;
    // "NAME=value" entries: HOME, USER, LOGNAME, SHELL, PATH, then the
    // session's variables; with a DISPLAY, XAUTHORITY (the session's, else
    // the user's ~/.Xauthority).
    std::vector<std::string> environment;
};

// The token of the session's user. False (with an errno value) when the
// session has no user, the user has no account entry or its groups cannot
// be read.
bool QuerySessionUserToken(const SessionInfo& session, UserToken& token, int& error);

// Starts `path` with `arguments` (argv[1]...) as the token's user, in a
// process session of its own, with the token's environment only, no
// inherited descriptors beyond 0 to 2 and default signal handling. A
// caller that is not root can only start programs as itself. False (with
// an errno value) when the program could not be started.
bool StartProcessAsUser(const UserToken& token, const std::string& path, const std::vector<std::string>& arguments,
                        pid_t& pid, int& error);

}  // namespace platform::session
