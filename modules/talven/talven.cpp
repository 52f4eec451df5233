// The upload driver: the message header dialogue, the upload through the host's menu function 33,
// the checks of the upload log and of the received text, MSGTMP, the posting and the clean-up.
//
// An empty answer anywhere in the dialogue ends the module at once: no text, no pause, nothing
// deleted (no work file exists yet). Every failure after the dialogue ends with a text to the
// caller, a log line where it concerns the sysop, the clean-up and the pause prompt.
#include "modules/talven/talven.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/caller_log.h"
#include "dos/ascii.h"
#include "dos/dos.h"
#include "host/host.h"
#include "modules/talven/node_address.h"
#include "modules/talven/upload_text.h"
#include "modules/talven/user_index.h"

namespace {

using talven::LogSafe;

constexpr const char* kPause = "\x07[\x05" "Enter\x07]\t";
constexpr const char* kAbortText = "\n\n\x01Message aborted.\n\n";
constexpr const char* kTooLargeText = "\n\n\x01Sorry, this file is too large to import";
constexpr const char* kSystemErrorText = "\n\n\x01System Error\x07 - PLEASE INFORM SYSOP\n\n";
constexpr std::size_t kNameLength = 35;
constexpr std::size_t kSubjectLength = 60;
constexpr std::size_t kPieceLength = 255;
constexpr std::uint8_t kPromptColour = 0x03;
constexpr std::uint8_t kFieldColour = 0x0F;

struct Header {
  std::string sender, recipient, subject;
  bool isPrivate = false;
  bool netmail = false;
  host::NodeAddress destination{};
  bool attach = false, crash = false, kill = false;
};

void Prompt(const char* text) {
  HostSetColour(kPromptColour);
  HostPrintf("%s", text);
}

bool Ask(const char* question, int defaultAnswer) {
  Prompt(question);
  return HostAskYesNo(defaultAnswer);
}

std::string ReadField(std::size_t maximum, int mode) {
  char buffer[kSubjectLength + 1] = {};
  HostSetColour(kFieldColour);
  HostInputLine(buffer, maximum, mode);
  return buffer;
}

// A name as people tell names apart: a to z folded, blanks at either end dropped and runs of
// blanks taken as one, so that "sysop  name " is the sysop's name.
std::string NameKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == ' ') {
      if (!key.empty() && key.back() != ' ') key += ' ';
    } else {
      key += dos::UpperAscii(c);
    }
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  const std::string key = NameKey(a);
  return !key.empty() && key == NameKey(b);
}

// The handle with its blanks tidied, as it is looked up and posted.
std::string TidyHandle(std::string_view handle) {
  std::string tidy;
  for (const char c : handle) {
    if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += c;
  }
  if (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

// A handle is refused when it is another user's name or alias, the sysop's name or "SysOp" (for
// anyone but the sysop), and, while the user index can't be read, anything but the caller's own
// name or alias: with no index nobody can tell whose name it is.
bool HandleAccepted(const std::string& handle, const host::ConstUserView& user,
                    const host::ConstConfigView& config) {
  const bool callerIsSysop = SameName(user.Name(), config.SysopName());
  if (!callerIsSysop && (SameName(handle, "SysOp") || SameName(handle, config.SysopName()))) {
    return false;
  }
  bool indexUnreadable = false;
  const int record = talven::LookUpUser(handle, &indexUnreadable);
  if (indexUnreadable) return SameName(handle, user.Name()) || SameName(handle, user.Alias());
  return record == -1 || record == host::Data().UserRecordNumber;
}

// Steps from the sender name to the subject; nothing when the caller gave up.
std::optional<Header> AskHeader(const host::ConstMsgAreaView& area) {
  const host::ConstUserView user(*host::Data().CurrentUser);
  const host::ConstConfigView config = host::Config();
  Header header;
  header.sender = user.Name();

  const std::uint8_t aliasMode = area.AliasMode();
  if (aliasMode == host::kAliasModeFreeHandle) {
    if (Ask("\n\nWrite message using an alias ? ", 0)) {
      for (;;) {
        Prompt("\n\nEnter the handle you wish to use : ");
        const std::string handle = TidyHandle(ReadField(kNameLength, host::kInputName));
        if (handle.empty()) return std::nullopt;
        if (HandleAccepted(handle, user, config)) {
          header.sender = handle;
          break;
        }
      }
    }
  } else if (aliasMode == host::kAliasModeOwnAlias) {
    const std::string alias = user.Alias();
    if (!alias.empty() && alias != header.sender &&
        Ask("\nWrite message using your alias ? ", 0)) {
      header.sender = alias;
    }
  }

  const std::uint8_t kind = area.MessageKindByte();
  const std::uint8_t type = area.AreaType();
  header.netmail = type == host::kAreaTypeNetmail;
  header.isPrivate = kind == static_cast<std::uint8_t>(host::MessageKind::PrivateOnly) || header.netmail;
  if (kind == static_cast<std::uint8_t>(host::MessageKind::AllOnly)) {
    header.recipient = "All";
  } else {
    if (!header.isPrivate) {
      if (kind == static_cast<std::uint8_t>(host::MessageKind::PublicOnly)) {
        Prompt("\n\nEnter \"\x03" "All");
        Prompt("\" if this message is to everyone.");
      } else if (kind == static_cast<std::uint8_t>(host::MessageKind::PrivateOrPublic)) {
        header.isPrivate = Ask("\n\nPrivate message ? ", 0);
      }
    }
    const bool lookedUp = type == host::kAreaTypeLocal && aliasMode != host::kAliasModeFreeHandle &&
                          header.isPrivate;
    for (;;) {
      Prompt("\n\nWrite message to : ");
      std::string recipient = ReadField(kNameLength, host::kInputName);
      if (recipient.empty()) return std::nullopt;
      if (common::CallerNamesEqual(recipient, "SysOp")) recipient = config.SysopName();
      if (lookedUp && talven::LookUpUser(recipient) == -1) {
        HostPrintf("\n\x01" "A user by that name is not located on this system.");
        continue;
      }
      header.recipient = recipient;
      break;
    }
  }

  if (header.netmail) {
    const auto destination = talven::EnterDestination(area.AkaIndex());
    if (!destination) return std::nullopt;
    header.destination = *destination;
    Prompt("\n\nSend message with \x03" "CRASHmail");
    Prompt(" priority ? ");
    header.crash = HostAskYesNo(0);
    header.attach = Ask("\n\nAttach a file to this message ? ", 0);
    header.kill = Ask("\n\nDelete message after sending ? ", 0);
  }

  if (header.attach) {
    Prompt("\n\nFile to attach : ");
  } else {
    HostPrintf("\n\n\x07Subject: ");
  }
  header.subject = ReadField(kSubjectLength, host::kInputText);
  if (header.subject.empty()) return std::nullopt;
  if (header.attach) {
    // Only a file the board has received may leave it with a message.
    dos::FileSystem files;
    if (!dos::InsideFolder(files, header.subject, host::Config().UploadPath())) {
      HostPrintf("\n\n\x01" "Attach refused: \x07" "only a file in the upload folder can be attached.\n");
      HostLog(0, "Attach refused: %s is not in the upload folder", LogSafe(header.subject).c_str());
      return std::nullopt;
    }
  }
  return header;
}

enum class Outcome { Posted, Aborted, SystemError };

// The work files of one run. The clean-up deletes the upload log and `uploadFile`: the expected
// upload until the received file is known, the received file afterwards. Only names built here
// are ever deleted or created.
struct WorkFiles {
  std::string uploadLog;
  std::string expectedUpload;
  std::string uploadFile;
  std::string msgtmp;
};

Outcome RefuseTooLarge(std::int64_t size) {
  HostPrintf("%s", kTooLargeText);
  HostLog(0, "File too large for message (%lu bytes)", static_cast<unsigned long>(size));
  return Outcome::Aborted;
}

// MSGTMP holds a whole checked text or nothing: every failure after its creation removes it, so
// that no later post can pick up a fragment.
Outcome FailAfterMsgtmp(dos::FileSystem& files, const WorkFiles& work, Outcome outcome) {
  files.Remove(work.msgtmp);
  return outcome;
}

// Steps 10 to 13: the upload log, the received text, MSGTMP and the posting.
Outcome ReceiveAndPost(dos::FileSystem& files, WorkFiles& work, unsigned areaNumber,
                       const Header& header) {
  std::optional<talven::UploadLogLine> entry;
  {
    dos::File logFile = files.Open(work.uploadLog, dos::Access::Read, dos::Share::DenyNone);
    if (!logFile.ok()) {
      HostLog(0, "Can't open %s, assumed transfer aborted", LogSafe(work.uploadLog).c_str());
      return Outcome::Aborted;
    }
    auto reader = std::make_unique<dos::TextReader>(std::move(logFile));
    std::string line;
    if (reader->ReadLine(line, kPieceLength)) entry = talven::ParseUploadLogLine(line);
    reader.reset();  // the log is closed before anything is reported
    if (!entry) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
      HostLog(0, "Unexpected entry in %s '%s'", LogSafe(work.uploadLog).c_str(),
              LogSafe(line).c_str());
      return Outcome::Aborted;
    }
  }
  if (entry->size <= 0) {
    HostLog(0, "Can't determine size Log=%s Line=%s", LogSafe(work.uploadLog).c_str(),
            LogSafe(entry->name).c_str());
    return Outcome::Aborted;
  }
  if (entry->size > talven::kLargestUpload) return RefuseTooLarge(entry->size);

  // Only the base name of what the caller's side reported: the file must lie in the upload
  // directory, whatever directory part the transfer claimed.
  const std::string_view base = talven::UploadBaseName(entry->name);
  const std::string received = host::Config().UploadPath() + std::string(base);
  if (!talven::NamesAFile(base)) {
    HostLog(0, "Can't open uploaded message file '%s'", LogSafe(received).c_str());
    return Outcome::Aborted;
  }
  work.uploadFile = received;
  dos::File uploaded = files.Open(work.uploadFile, dos::Access::Read, dos::Share::DenyNone);
  if (!uploaded.ok()) {
    HostLog(0, "Can't open uploaded message file '%s'", LogSafe(work.uploadFile).c_str());
    return Outcome::Aborted;
  }
  // The limit holds for the bytes received, whatever size the log claims.
  if (const std::int64_t length = uploaded.Length(); length > talven::kLargestUpload) {
    return RefuseTooLarge(length);
  }
  auto reader = std::make_unique<dos::TextReader>(std::move(uploaded));

  dos::File msgtmp = files.Create(work.msgtmp, dos::Share::Exclusive);
  if (!msgtmp.ok()) {
    HostLog(0, "Can't create '%s'", LogSafe(work.msgtmp).c_str());
    HostPrintf("%s", kSystemErrorText);
    return Outcome::SystemError;
  }
  HostPrintf("\n\n\x02\nChecking uploaded file ....");

  // The text is read as DOS text (CR dropped, a Ctrl-Z ends it) and written back as DOS text,
  // so a CR LF upload reaches MSGTMP byte for byte.
  std::string text;
  std::string piece;
  std::int64_t taken = 0;
  while (reader->ReadLine(piece, kPieceLength)) {
    for (const char c : piece) {
      if (talven::IsIllegalTextByte(static_cast<unsigned char>(c))) {
        reader.reset();
        msgtmp.Close();
        HostPrintf("\n\n\x01Upload unacceptable: \x07Illegal characters found in uploaded file!");
        return FailAfterMsgtmp(files, work, Outcome::Aborted);
      }
      if (c == '\n') text += '\r';
      text += c;
    }
    // The file may have grown since its length was taken.
    taken += static_cast<std::int64_t>(piece.size());
    if (taken > talven::kLargestUpload) {
      reader.reset();
      msgtmp.Close();
      return FailAfterMsgtmp(files, work, RefuseTooLarge(taken));
    }
  }
  reader.reset();
  const bool written = msgtmp.Write(text.data(), text.size()) == static_cast<long>(text.size());
  if (!msgtmp.Close() || !written) {
    HostLog(0, "Can't write '%s'", LogSafe(work.msgtmp).c_str());
    HostPrintf("%s", kSystemErrorText);
    return FailAfterMsgtmp(files, work, Outcome::SystemError);
  }

  const int result =
      header.netmail
          ? HostPostNetmail(header.sender, header.recipient, header.subject, areaNumber,
                            header.destination, header.attach, header.crash, header.kill)
          : HostPostMessage(header.sender, header.recipient, header.subject, areaNumber,
                            header.isPrivate);
  if (result == -1) {
    HostLog(0, "Error posting to message base (area %u)", areaNumber);
    return FailAfterMsgtmp(files, work, Outcome::Aborted);
  }
  HostLog(0, "Message posted (area %u)", areaNumber);
  HostPrintf("\n\nMessage posted.\n");
  return Outcome::Posted;
}

// Steps 8 and 9, then the rest, and the clean-up on every path.
void UploadAndPost(unsigned areaNumber, const Header& header) {
  const host::DataBlock& data = host::Data();
  char stem[24];
  std::snprintf(stem, sizeof stem, "VENTAL%02u", static_cast<unsigned>(data.NodeNumber));
  const std::string logName = std::string(stem) + ".LOG";
  const std::string expectedName = std::string(stem) + ".$$$";
  WorkFiles work;
  work.uploadLog = std::string(data.WorkPath) + logName;
  work.expectedUpload = host::Config().UploadPath() + expectedName;
  work.uploadFile = work.expectedUpload;
  work.msgtmp = std::string(data.WorkPath) + "MSGTMP";

  {
    dos::FileSystem files;
    files.Remove(work.uploadLog);  // a missing file is no error
    files.Remove(work.expectedUpload);
  }
  char request[64];
  std::snprintf(request, sizeof request, "/D /F=%s /L=%s", expectedName.c_str(), logName.c_str());
  HostMenuFunction(host::kMenuUpload, request);

  // A fresh view of the directories: the upload has just written into them.
  dos::FileSystem files;
  const Outcome outcome = ReceiveAndPost(files, work, areaNumber, header);
  if (outcome == Outcome::Aborted) HostPrintf("%s", kAbortText);
  files.Remove(work.uploadLog);
  files.Remove(work.uploadFile);
  HostPrintf("%s", kPause);
}

}  // namespace

int TalvenMain(int argc, char** argv) {
  const char* self = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::optional<std::uint16_t> areaNumber =
      argc > 1 && argv[1] != nullptr ? talven::ParseAreaArgument(argv[1]) : std::nullopt;
  host::MsgAreaRecord record{};
  if (!areaNumber || !HostReadMsgArea(*areaNumber, record)) {
    const bool remote = HostSetRemoteOutput(false);
    HostLog(0, "%s: Invalid message area given", LogSafe(self).c_str());
    HostPrintf("\x07Usage: TALVEN <areanum>\n");
    HostSetRemoteOutput(remote);
    HostPrintf("\x01Unknown message area.\n\n");
    HostPrintf("%s", kPause);
    return host::kModuleEnded;
  }
  const host::ConstMsgAreaView area(record);

  HostPrintf("\x0C\x07Message Upload    [\x06%s\x07]\n", area.Name().c_str());
  HostPrintf("\x07\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n");

  if (!HostCheckAccess(area.WriteLevel(), area.WriteFlags())) {
    HostPrintf("\n\x01You do not have sufficient privilege to write to this area!\n\n");
    HostPrintf("%s", kPause);
    return host::kModuleEnded;
  }

  const std::optional<Header> header = AskHeader(area);
  if (!header) return host::kModuleEnded;
  UploadAndPost(*areaNumber, *header);
  return host::kModuleEnded;
}
