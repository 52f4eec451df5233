// The board's SSH server side: its host key and the one set of algorithms every SSH call uses.
//
// The host key is an Ed25519 key in one file of the board folder, made at the first start that
// needs it and read at every later one, so that callers' clients see the same key across
// restarts and upgrades. The file is made owner-only (0600) under a work name and linked into
// place, so that a half-written key is never read and two starts can't each make one; a key file
// that others can read, or that holds a key of another type, is refused rather than used.
//
// Only modern algorithms are offered: curve25519 key exchange, the Ed25519 host key,
// chacha20-poly1305, AES-GCM and AES-CTR with SHA-2 MACs. Nothing with CBC or SHA-1, so that
// today's clients connect without options and without warnings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssh_bind_struct;
struct ssh_key_struct;

namespace bbshost {

class SshServer {
 public:
  // The key at `keyPath`, made there when no file exists; nothing (and `error` set) when it
  // can't be read, made or used.
  [[nodiscard]] static std::unique_ptr<SshServer> Open(const std::string& keyPath,
                                                       std::string* error);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // The host key's fingerprint as OpenSSH shows it: "SHA256:" and the hash in base64.
  [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }
  // True when this Open made the key.
  [[nodiscard]] bool made() const { return made_; }
  // What a session is accepted through (the key and the algorithms).
  [[nodiscard]] ssh_bind_struct* bind() const { return bind_; }

 private:
  SshServer() = default;
  ssh_bind_struct* bind_ = nullptr;
  std::string fingerprint_;
  bool made_ = false;
};

// A caller's public key as one line of a key file, "TYPE BASE64" (a comment after it dropped):
// Ed25519 and ECDSA keys only; nothing for text that is no such key.
[[nodiscard]] std::optional<std::string> PublicKeyLine(std::string_view text);
// A public key's fingerprint as OpenSSH shows it ("SHA256:..."); empty when it can't be made.
[[nodiscard]] std::string PublicKeyFingerprint(ssh_key_struct* publicKey);
// The same for a key line as PublicKeyLine takes it; empty for text that is no such key.
[[nodiscard]] std::string PublicKeyLineFingerprint(std::string_view line);

// The host key's file in the board folder.
inline constexpr char kSshHostKeyFile[] = "SSHHOST.KEY";

// The algorithm lists the server offers, in order of preference.
inline constexpr char kSshKeyExchange[] = "curve25519-sha256,curve25519-sha256@libssh.org";
inline constexpr char kSshHostKeyAlgorithms[] = "ssh-ed25519";
inline constexpr char kSshCiphers[] =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,"
    "aes192-ctr,aes128-ctr";
inline constexpr char kSshMacs[] =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";

}  // namespace bbshost
