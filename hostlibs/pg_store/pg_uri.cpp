/* Recognising and checking PostgreSQL URIs. */
#include "pg_uri.h"

#include <libpq-fe.h>

#include <cctype>

namespace pg_store {
namespace {

const char* const kSchemes[] = {"postgresql://", "postgres://"};

/* Whether the authority (between the scheme and the first '/', '?' or '#')
 * has a user part with a colon, also percent-encoded: user:password@host,
 * user%3Apassword@host. */
bool PasswordInUserPart(const std::string& uri) {
    for (const char* scheme : kSchemes) {
        const std::string prefix = scheme;
        if (uri.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t end = uri.find_first_of("/?#", prefix.size());
        const std::string authority = uri.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
        const size_t at = authority.rfind('@');
        if (at == std::string::npos) return false;
        std::string user = authority.substr(0, at);
        for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return user.find(':') != std::string::npos || user.find("%3a") != std::string::npos;
    }
    return false;
}

/* "5432" or "5432,5433"; an empty entry takes the default. */
bool IsPortList(const std::string& ports) {
    size_t digits = 0;
    for (char c : ports) {
        if (c == ',') {
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 5) return false;
    }
    return true;
}

}  // namespace

bool IsPostgresUri(const std::string& text) {
    for (const char* scheme : kSchemes)
        if (text.compare(0, std::string(scheme).size(), scheme) == 0) return true;
    return false;
}

bool CheckUri(const std::string& uri, std::string& error) {
    if (!IsPostgresUri(uri)) {
        error = "not a PostgreSQL URI (postgresql://...)";
        return false;
    }
    const std::string refused =
        "a PostgreSQL URI must not hold a password: give it in PGPASSWORD or the password file (~/.pgpass)";
    if (PasswordInUserPart(uri)) {
        error = refused;
        return false;
    }
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
    if (options == nullptr) {
        // libpq's message may quote the URI; the URI holds no password (checked above).
        std::string message = parseError != nullptr ? parseError : "out of memory";
        PQfreemem(parseError);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        error = "bad PostgreSQL URI: " + message;
        return false;
    }
    bool hasPassword = false;
    std::string otherSecret, badPort;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) continue;
        const std::string keyword = option->keyword;
        // libpq marks the options that hold a secret (password, sslpassword) to be hidden.
        if (option->dispchar != nullptr && option->dispchar[0] == '*') {
            if (keyword == "password") hasPassword = true;
            else otherSecret = keyword;
        }
        // libpq checks a port only when it connects: each of a list must be a number.
        if (keyword == "port" && !IsPortList(option->val)) badPort = option->val;
    }
    PQconninfoFree(options);
    if (hasPassword) {
        error = refused;
        return false;
    }
    if (!otherSecret.empty()) {
        error = "a PostgreSQL URI must not hold a password (" + otherSecret +
                "): give it in a connection service file (service=...)";
        return false;
    }
    if (!badPort.empty()) {
        error = "bad PostgreSQL URI: the port \"" + badPort + "\" is not a number";
        return false;
    }
    return true;
}

}  // namespace pg_store
