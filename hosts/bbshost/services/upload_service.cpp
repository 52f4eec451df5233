/*
 * Receives one file from the caller, by ZMODEM or as typed text, and files it in the upload
 * directory with a one-line log for the module that asked. Run checks the request, removes an old
 * log, receives into a TransferFolder and hands the result to Store. Store moves the file to its
 * final name first and writes the log last, so a log stands only for a file in place. Failures are
 * logged through Fail, and the folder's destructor clears away what is left of the transfer on
 * every return.
 */
#include "hosts/bbshost/services/upload_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/host.h"
#include "hosts/bbshost/services/zmodem_receiver.h"
#include "dos/ascii.h"

namespace bbshost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxNameLength = 64;

// The blank is refused too: it separates the words of a request and the fields of the upload log.
bool Forbidden(unsigned char b) {
  return b <= 0x20 || b >= 0x7F || b == '\\' || b == '/' || b == ':';
}

// Cut towards zero, so the last fraction of a millisecond already counts as none; negative once
// the deadline has passed.
long long MsLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// A private folder for one transfer, in the work directory: hidden from the DOS directory
// search by its leading "."; removed with whatever it holds when the upload is over.
class TransferFolder {
 public:
  explicit TransferFolder(const std::string& parent) {
    std::error_code failure;
    // A failure here needs no test of its own: mkdtemp then fails as well, `path_` stays empty and
    // ok() tells the caller.
    std::filesystem::create_directories(parent, failure);
    std::string pattern = parent + "/.upload-XXXXXX";
    // mkdtemp writes the chosen name over the six X in the string's own buffer, so `pattern` is
    // the real path afterwards.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TransferFolder() {
    if (path_.empty()) return;
    std::error_code failure;
    // The form with an error code doesn't throw for file system errors, which in a destructor
    // would end the program.
    std::filesystem::remove_all(path_, failure);
  }
  // A copy would remove the folder while the other object still uses it.
  TransferFolder(const TransferFolder&) = delete;
  TransferFolder& operator=(const TransferFolder&) = delete;
  [[nodiscard]] bool ok() const { return !path_.empty(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One write may take fewer bytes than asked, so it goes on from `done`. An interrupted write is
// repeated; a write of 0 bytes counts as a failure, or the loop could spin forever. Empty input
// succeeds at once.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Puts `from` at `to` unless something is there already; false with errno set otherwise. A
// link is atomic and never replaces; across file systems the bytes are copied into a file
// created exclusively, and a copy that fails is removed.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  // After the link both names lead to the same file; the old one goes with the transfer folder.
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  // Only "another file system" leads on to the copy. Any other error, EEXIST above all, goes back
  // to the caller in errno.
  if (errno != EXDEV) return false;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL keeps the no-replace rule for the copy: an existing file gives EEXIST here just as it
  // does from link.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    // close may overwrite errno, and the caller has to see why the open failed.
    const int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Some write errors show up only at close, so a copy isn't complete until it succeeds.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace

// ---- names -------------------------------------------------------------------------------------

bool IsPlainFileName(std::string_view name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden names.
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return Forbidden(static_cast<unsigned char>(c)); });
}

// Repairs a name where IsPlainFileName would refuse it: "C:\UP\my file.txt" becomes "my_file.txt"
// and ".profile" becomes "_profile". A name that ends in a slash has nothing left after the cut
// and is refused.
std::optional<std::string> SenderFileName(std::string_view name) {
  const auto cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength) {
    return std::nullopt;
  }
  std::string saved(name);
  for (char& c : saved) {
    if (Forbidden(static_cast<unsigned char>(c))) c = '_';
  }
  if (saved.front() == '.') saved.front() = '_';
  return saved;
}

// Takes words in any order, such as "/D /F=NOTES.TXT /L=UP.LOG". Both names are required; when an
// option is repeated, the last one counts.
std::optional<UploadRequest> ParseUploadRequest(std::string_view data) {
  UploadRequest request;
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (data[pos] == ' ') {
      ++pos;
      continue;
    }
    auto end = data.find(' ', pos);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view word = data.substr(pos, end - pos);
    pos = end;
    // Only the option is lowered, the name keeps its case. A word shorter than three characters
    // can't match "/f=" or "/l=", so the substr(3) below stays within the word.
    const std::string option = dos::LowerAscii(word.substr(0, std::min<std::size_t>(word.size(), 3)));
    if (option == "/d" && word.size() == 2) continue;  // into the upload directory: the only place
    std::string* target = option == "/f=" ? &request.fileName
                          : option == "/l=" ? &request.logName
                                            : nullptr;
    if (target == nullptr) return std::nullopt;
    *target = word.substr(3);
    // Both names are later joined to a directory path, so they are checked here, before any file
    // is touched. An empty value fails too.
    if (!IsPlainFileName(*target)) return std::nullopt;
  }
  if (request.fileName.empty() || request.logName.empty()) return std::nullopt;
  return request;
}

// ---- the ASCII upload --------------------------------------------------------------------------

AsciiEnd ReceiveAscii(Terminal& source, const AsciiLimits& limits, std::string& text,
                      Sides* echo, const std::function<void()>& tick) {
  // The longest single wait, so that `tick` still runs about twice a second while the sender is
  // silent.
  constexpr long long kTickMs = 500;
  text.clear();
  // This deadline stays fixed for the whole text, while `idleUntil` moves on with each key; the
  // nearer of the two ends the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalSeconds);
  Clock::time_point idleUntil = Clock::now() + std::chrono::seconds(limits.idleSeconds);
  // Where the current line begins in `text`: backspace stops here, and the end mark is compared
  // from here.
  std::size_t lineStart = 0;
  auto show = [&](std::string_view shown) {
    if (echo != nullptr) echo->Emit(shown);
  };
  for (;;) {
    const long long left = std::min(MsLeft(deadline), MsLeft(idleUntil));
    if (left <= 0) return AsciiEnd::TimedOut;
    const KeyEvent event = source.ReadKey(static_cast<int>(std::min(left, kTickMs)));
    if (event.status == KeyStatus::Ended) return AsciiEnd::Ended;
    if (event.status == KeyStatus::Timeout) {
      if (tick) tick();
      continue;
    }
    // Every key renews the idle time, even one that adds nothing to the text.
    idleUntil = Clock::now() + std::chrono::seconds(limits.idleSeconds);
    if (tick) tick();
    if (event.key.extended) continue;
    const auto byte = static_cast<unsigned char>(event.key.code);
    // Ctrl-Z counts anywhere in a line; what was typed before it on that line is kept, without a
    // line end.
    if (byte == 0x1A) return AsciiEnd::Complete;
    if (byte == host::kKeyBackspace) {
      // Only the current line can be edited; a finished line and its CR LF stay.
      if (text.size() > lineStart) {
        text.pop_back();
        show("\b \b");
      }
      continue;
    }
    if (byte == host::kKeyEnter) {
      // With "." as the mark, "Hi", Enter, ".", Enter makes the text "Hi\r\n." with lineStart 4,
      // and it is cut back to "Hi\r\n". Without the test for an empty mark, the first blank line
      // would end the upload.
      if (!limits.endMark.empty() &&
          std::string_view(text).substr(lineStart) == limits.endMark) {
        text.resize(lineStart);
        show("\n");
        return AsciiEnd::Complete;
      }
      text += "\r\n";
      lineStart = text.size();
      show("\n");
    } else {
      text += static_cast<char>(byte);
      // Only what prints is echoed: the text's own control bytes would drive the screens.
      if (byte == '\t') {
        // The text keeps the tab but the screen moves one column, which is just what a later
        // backspace wipes out.
        show(" ");
      } else if (byte >= 0x20) {
        show(std::string_view(reinterpret_cast<const char*>(&byte), 1));
      }
    }
    // Tested after the byte is added, so a text of exactly maxBytes is still accepted.
    if (static_cast<long>(text.size()) > limits.maxBytes) return AsciiEnd::TooLarge;
  }
}

// ---- the service -------------------------------------------------------------------------------

UploadService::UploadService(dos::FileSystem& fs, const BoardSettings& settings, ActivityLog& log,
                             Sides& sides, KeyInput& keys)
    : fs_(fs), settings_(settings), log_(log), sides_(sides), keys_(keys) {}

// Gives back -1 so that Run can log and leave in one statement.
int UploadService::Fail(const std::string& reason) {
  log_.Log(0, "Upload not received: " + reason);
  return -1;
}

bool UploadService::Store(const std::string& receivedPath, const std::string& name, long size,
                          char protocol, const UploadRequest& request) {
  fs_.Refresh();
  // Joined without a separator, so the directory setting has to end in one.
  const std::string target = settings_.uploadPath + name;
  const auto hostTarget = fs_.HostPath(target);
  if (!hostTarget) {
    Fail("the upload directory " + settings_.uploadPath + " can't be reached");
    return false;
  }
  {
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(*hostTarget).parent_path(), failure);
  }
  // The DOS names match without regard to case: HostPath gives the file that is there already
  // under any spelling, and the move refuses to replace it.
  if (!MoveNoReplace(receivedPath, *hostTarget)) {
    // Kept at once, since building the message may change errno.
    const int error = errno;
    Fail(error == EEXIST ? name + " is already in the upload directory"
                         : "can't save " + target + " - " + dos::ErrorText(error));
    return false;
  }
  fs_.Refresh();
  // Wide enough because names reach Store with at most 64 characters: with a 20-digit size the
  // line comes to 91.
  char line[128];
  // A text upload of 1234 bytes gives "U A NOTES.TXT 1234". The name is the one the file was
  // stored under, which for ZMODEM comes from the sender and not from the request.
  std::snprintf(line, sizeof line, "U %c %s %ld\r\n", protocol, name.c_str(), size);
  const std::string logPath = settings_.workPath + request.logName;
  // Whole or not there: the log is the module's sign that the upload arrived.
  if (!fs_.ReplaceContents(logPath, line)) {
    // Without its log the file must not stay either. Removing it can't hit an older upload,
    // because the move above put it there and replaces nothing.
    fs_.Remove(logPath);
    ::unlink(hostTarget->c_str());
    fs_.Refresh();
    Fail("can't write the upload log " + logPath);
    return false;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Upload received: %s, %ld bytes (%s)", name.c_str(), size,
                protocol == 'Z' ? "ZMODEM" : "ASCII");
  log_.Log(0, text);
  return true;
}

// 0 when the file and its log are both in place, -1 otherwise. What people see goes through
// keys_.Write; the reason given to Fail goes to the log.
int UploadService::Run(std::string_view data) {
  const std::optional<UploadRequest> request = ParseUploadRequest(data);
  if (!request) return Fail("bad request \"" + std::string(data) + "\"");
  // An old log would pass for this upload's: it goes first, so that a failure leaves none.
  fs_.Refresh();
  fs_.Remove(settings_.workPath + request->logName);

  const auto workDir = fs_.HostPath(settings_.workPath);
  if (!workDir) return Fail("the work directory " + settings_.workPath + " can't be reached");
  // Declared in Run's own scope so that it outlives the Store calls below, which still need the
  // received file.
  TransferFolder folder(*workDir);
  if (!folder.ok()) return Fail("no transfer folder in " + settings_.workPath);

  Connection* line = sides_.remoteLine();
  if (line != nullptr && !line->connected()) return Fail("the caller has hung up");
  // Without a remote line the text is read from the console.
  Terminal& source = line != nullptr ? static_cast<Terminal&>(*line) : sides_.console();

  bool zmodem = false;
  // The choice is offered only where ZMODEM can work: a line that carries bytes and a receiver
  // that is set. Otherwise the upload is plain text without asking.
  if (line != nullptr && line->carriesBytes() && !settings_.zmodemReceiver.empty()) {
    // The string is split before the A because a hex escape takes every hex digit that follows:
    // "\x0FA" would be read as one number.
    keys_.Write("\n\n\x03Upload with \x0FZ\x03MODEM or as \x0F" "A\x03SCII text "
                "(Enter: ZMODEM, Esc: none)? \x0F");
    const int key = keys_.WaitKeyFrom("ZA\r\x1b");
    if (key == host::kKeyEsc) {
      keys_.Write("\n");
      return Fail("the caller chose none");
    }
    // Esc has been dealt with above, so Enter lands on ZMODEM together with Z, as the prompt says.
    zmodem = key != 'A' && key != 'a';
    keys_.Write(zmodem ? "ZMODEM\n" : "ASCII\n");
  }

  char limitText[48];
  std::snprintf(limitText, sizeof limitText, "%ld", settings_.uploadMaxBytes);
  if (zmodem) {
    keys_.Write(std::string("\n\x03Start your ZMODEM upload now (one file, at most ") + limitText +
                " bytes).\n\x07");
    // Flushed before the transfer starts, so that the prompt isn't held back on the local side
    // while it runs.
    sides_.local().terminal->Flush();
    const ZmodemLimits limits{settings_.uploadMaxBytes, settings_.uploadSeconds,
                              settings_.uploadIdleSeconds};
    const ZmodemResult received =
        ReceiveZmodem(*line, settings_.zmodemReceiver, folder.path(), limits,
                      [this] { keys_.Tick(); });
    if (received.status != ZmodemStatus::Received) {
      keys_.Write("\n\x01Upload not received.\x07\n");
      return Fail(received.detail);
    }
    const std::optional<std::string> name = SenderFileName(received.name);
    if (!name) {
      keys_.Write("\n\x01Upload not received.\x07\n");
      return Fail("the sender's file name is refused");
    }
    if (!Store(folder.path() + "/" + received.name, *name, received.size, 'Z', *request)) {
      keys_.Write("\n\x01Upload not received.\x07\n");
      return -1;
    }
    keys_.Write(std::string("\n\x02Received ") + std::to_string(received.size) + " bytes.\x07\n");
    return 0;
  }

  // The end mark goes on a line of its own, so that the text fits 80 columns with any mark.
  std::string prompt = std::string("\n\x03Send the text now (at most ") + limitText +
                       " bytes); end it with Ctrl-Z";
  if (!settings_.uploadEndMark.empty()) {
    prompt += "\nor with a line holding only \x0F" + settings_.uploadEndMark + "\x03";
  }
  keys_.Write(prompt + ".\n\x07");
  const AsciiLimits limits{settings_.uploadMaxBytes, settings_.uploadSeconds,
                           settings_.uploadIdleSeconds, settings_.uploadEndMark};
  std::string text;
  const AsciiEnd end = ReceiveAscii(source, limits, text, &sides_, [this] { keys_.Tick(); });
  switch (end) {
    case AsciiEnd::Complete:
      break;
    case AsciiEnd::TooLarge: {
      keys_.Write(std::string("\n\x01Upload refused: more than ") + limitText + " bytes.\x07\n");
      // The rest of the text would reach the next prompt as keys: it is read and dropped until
      // the sender pauses for a second, for ten seconds at most.
      const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
      while (MsLeft(until) > 0 && source.ReadKey(1000).status == KeyStatus::Key) {
      }
      return Fail(std::string("more than ") + limitText + " bytes");
    }
    case AsciiEnd::TimedOut:
      keys_.Write("\n\x01Upload timed out.\x07\n");
      return Fail("timed out");
    case AsciiEnd::Ended:
      // Nothing is written to the screen here, since the input this upload was read from has
      // ended.
      return Fail(line != nullptr ? "the caller hung up" : "the input ended");
  }
  // A fixed name will do, as the folder serves this one transfer; the requested name is first used
  // in Store.
  const std::string received = folder.path() + "/text";
  const int fd = ::open(received.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool saved = fd >= 0 && WriteAll(fd, text);
  // Closes the file after a failed write too, and a failed close also means the text isn't saved.
  if (fd >= 0 && ::close(fd) != 0) saved = false;
  if (!saved) {
    keys_.Write("\n\x01Upload not received.\x07\n");
    return Fail("can't write in " + settings_.workPath);
  }
  if (!Store(received, request->fileName, static_cast<long>(text.size()), 'A', *request)) {
    keys_.Write("\n\x01Upload not received.\x07\n");
    return -1;
  }
  keys_.Write(std::string("\x02Received ") + std::to_string(text.size()) + " bytes.\x07\n");
  return 0;
}

}  // namespace bbshost
