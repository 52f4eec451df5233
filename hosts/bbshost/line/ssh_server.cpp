/*
 * Loads or creates the board's Ed25519 host key, sets up the libssh bind that sessions start from,
 * and turns public keys into text lines and fingerprints. Open does the set-up in order: it finds
 * the key file, has MakeKey create it if missing, checks its type and mode, loads it and fixes the
 * algorithms. Any failure gives null and a message. The line functions share ParsePublicKey, so
 * they accept the same keys.
 */
#include "hosts/bbshost/line/ssh_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cerrno>
#include <cstring>

namespace bbshost {

namespace {

// Lets a unique_ptr free library keys on every early return.
struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// Works on the public half, so the result is the fingerprint a client sees for this host. Empty on
// failure.
std::string Fingerprint(ssh_key privateKey) {
  ssh_key publicKey = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(privateKey, &publicKey) != SSH_OK) return {};
  Key owned(publicKey);
  return PublicKeyFingerprint(publicKey);
}

}  // namespace

// Gives the SHA-256 fingerprint as text, or an empty string on failure, which callers have to
// check for. The hash and the text are the library's allocations and are freed here.
std::string PublicKeyFingerprint(ssh_key publicKey) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(publicKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  std::string out(text);
  ssh_string_free_char(text);
  return out;
}

namespace {

// The key a "TYPE BASE64 [comment]" line holds, Ed25519 and ECDSA only; its type name in `type`.
Key ParsePublicKey(std::string_view text, std::string* type) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos || text.size() > 1024) return nullptr;
  *type = std::string(text.substr(0, space));
  std::string_view rest = text.substr(space + 1);
  // Takes the text up to the next space, or to the end if there is none: "ssh-ed25519 AAAA home"
  // gives the type "ssh-ed25519" and the data "AAAA".
  const std::string base64(rest.substr(0, rest.find(' ')));
  const ssh_keytypes_e kind = ssh_key_type_from_name(type->c_str());
  if (kind != SSH_KEYTYPE_ED25519 && kind != SSH_KEYTYPE_ECDSA_P256 &&
      kind != SSH_KEYTYPE_ECDSA_P384 && kind != SSH_KEYTYPE_ECDSA_P521) {
    return nullptr;
  }
  ssh_key parsed = nullptr;
  if (ssh_pki_import_pubkey_base64(base64.c_str(), kind, &parsed) != SSH_OK) return nullptr;
  return Key(parsed);
}

}  // namespace

// Writes the key out again from its parsed form, so a comment is dropped and the result has the
// "TYPE BASE64" shape that OnPublicKey passes to its hook.
std::optional<std::string> PublicKeyLine(std::string_view text) {
  std::string type;
  const Key parsed = ParsePublicKey(text, &type);
  if (parsed == nullptr) return std::nullopt;
  char* again = nullptr;
  if (ssh_pki_export_pubkey_base64(parsed.get(), &again) != SSH_OK) return std::nullopt;
  std::string out = type + " " + again;
  ssh_string_free_char(again);
  return out;
}

std::string PublicKeyLineFingerprint(std::string_view line) {
  std::string type;
  const Key parsed = ParsePublicKey(line, &type);
  return parsed == nullptr ? std::string() : PublicKeyFingerprint(parsed.get());
}

namespace {

// A write may take only part of the bytes or be interrupted by a signal, so it repeats until all
// are out.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a new key and stores it at `path`, owner-only; false (with `error`) when the file
// can't be written. A key another start linked there first wins: the caller reads it then.
bool MakeKey(const std::string& path, std::string* error) {
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) {
    *error = "can't make an Ed25519 key";
    return false;
  }
  Key key(made);
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK) {
    *error = "can't write the new key out";
    return false;
  }
  // The process id keeps two starts at the same moment from sharing a work file.
  const std::string work = path + ".new" + std::to_string(::getpid());
  // O_EXCL refuses a file that already exists, and the mode applies from creation, so the key is
  // never on disk with wider access.
  const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  const int cause = errno;
  if (ok) {
    ok = WriteAll(fd, text, std::strlen(text)) && ::fsync(fd) == 0;
    // Closes first and looks at `ok` second, so the descriptor is closed even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
  }
  std::memset(text, 0, std::strlen(text));
  ssh_string_free_char(text);
  if (!ok) {
    *error = "can't write " + work + " - " + std::strerror(fd < 0 ? cause : errno);
    if (fd >= 0) ::unlink(work.c_str());
    return false;
  }
  // A link, unlike a rename, never replaces an existing file, and the name appears only once the
  // whole key has been synced. EEXIST counts as success because another start's key is then in
  // place.
  const bool linked = ::link(work.c_str(), path.c_str()) == 0 || errno == EEXIST;
  const int linkCause = errno;
  ::unlink(work.c_str());
  if (!linked) *error = "can't store the key as " + path + " - " + std::strerror(linkCause);
  return linked;
}

}  // namespace

std::unique_ptr<SshServer> SshServer::Open(const std::string& keyPath, std::string* error) {
  std::unique_ptr<SshServer> out(new SshServer);
  struct stat info {};
  // Looks at the name itself and not through a symbolic link, so a link fails the regular-file
  // check below.
  if (::lstat(keyPath.c_str(), &info) != 0) {
    // Only a missing file leads to a new key; another error must not replace a key that may exist.
    if (errno != ENOENT) {
      *error = "can't read " + keyPath + " - " + std::strerror(errno);
      return nullptr;
    }
    if (!MakeKey(keyPath, error)) return nullptr;
    out->made_ = true;
    // Looks again because the file may be another start's, and it has to pass the same checks.
    if (::lstat(keyPath.c_str(), &info) != 0) {
      *error = "can't read " + keyPath + " - " + std::strerror(errno);
      return nullptr;
    }
  }
  if (!S_ISREG(info.st_mode)) {
    *error = keyPath + " is not a regular file";
    return nullptr;
  }
  // Any group or other bit fails: 0600 leaves 0, while 0640 leaves 040.
  if ((info.st_mode & 077) != 0) {
    *error = keyPath + " can be read by others than its owner (chmod 600 it, or remove it for a new key)";
    return nullptr;
  }
  ssh_key loaded = nullptr;
  if (ssh_pki_import_privkey_file(keyPath.c_str(), nullptr, nullptr, nullptr, &loaded) != SSH_OK) {
    *error = "can't read the SSH host key in " + keyPath;
    return nullptr;
  }
  Key key(loaded);
  if (ssh_key_type(key.get()) != SSH_KEYTYPE_ED25519) {
    *error = keyPath + " holds no Ed25519 key";
    return nullptr;
  }
  out->fingerprint_ = Fingerprint(key.get());
  // Held by `out`, so a failure below frees it through the destructor.
  out->bind_ = ssh_bind_new();
  if (out->bind_ == nullptr || out->fingerprint_.empty()) {
    *error = "can't set up the SSH server";
    return nullptr;
  }
  const int quiet = SSH_LOG_NOLOG;
  // Turns off the library's own configuration files, so they can't change the algorithms set here.
  const bool noConfig = false;
  // The options are set in a chain that stops at the first failure. The key is released only when
  // its own step is reached; before that, the unique_ptr still frees it.
  ssh_bind bind = out->bind_;
  // The bind owns the key from here on.
  const bool set =
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &noConfig) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.release()) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kSshKeyExchange) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kSshHostKeyAlgorithms) ==
          SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, kSshCiphers) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, kSshCiphers) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HMAC_C_S, kSshMacs) == SSH_OK &&
      ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HMAC_S_C, kSshMacs) == SSH_OK;
  if (!set) {
    *error = "can't set the SSH server's algorithms";
    return nullptr;
  }
  return out;
}

SshServer::~SshServer() {
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

}  // namespace bbshost
