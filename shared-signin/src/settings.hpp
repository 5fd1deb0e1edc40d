// What the app tells the sign-in library about its platform: the host every platform call goes to and
// the names of the keyring entry that every desktop app of the platform shares. The library holds no
// platform constant of its own.
#pragma once

#include <chrono>
#include <string>

namespace velto::signin {

// The keyring entry's contract with every other desktop app of the platform: a Secret Service item in
// the default collection (the login keyring), found by two string attributes alone (service_attribute
// = service, account_attribute = account), whatever schema name another app's client stored with them.
// The label is shown in keyring managers and never matched; the secret is the record's JSON text, UTF-8,
// content type "text/plain". An app that differs in any of these no longer finds the shared record.
struct vault_ids {
  std::string service;
  std::string account;
  std::string service_attribute = "service";
  std::string account_attribute = "account";
  std::string schema_name;
  std::string label;
};

struct platform_settings {
  std::string panel_host;  // "https://" + this is the base of every platform call
  vault_ids vault;
};

// Tests only: sends the platform host's connections to a loopback port and trusts that server's
// certificate, keeping the URL, Host and SNI as shipped. Never read from the environment: that would
// let anyone who sets a variable collect refresh tokens.
struct endpoint_override {
  int port = 0;
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{4000};
  std::chrono::milliseconds response_timeout{8000};
  std::chrono::milliseconds body_timeout{8000};
};

}  // namespace velto::signin
