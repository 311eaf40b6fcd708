#pragma once

#include "store/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// Where mail goes out. `host` may start with smtp:// or smtps://; without a scheme, port 465
// means TLS from the start and any other port STARTTLS.
struct MailServer
{
    std::string host;
    int port = 0; // 0: 465 for smtps, else 587
    std::string user; // empty: no login
    std::string password;
};

// One HTML mail with a plain-text alternative. Every text is UTF-8.
struct Mail
{
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string html;
    std::string text;
};

// "a@example.com, b@example.com; c@example.com" -> the addresses.
std::vector<std::string> MailAddresses(std::string_view list);

// Sends the mail through SMTP. A password travels only over TLS, unless the server is on
// this machine. CURL_CA_BUNDLE, when set, names the authorities a server's certificate
// may come from instead of the system's. A failure says why, with the server's last answer when it
// gave one, and never quotes the password.
Result SendMail(const MailServer &server, const Mail &mail);

} // namespace tallyra
