#include "scan/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

namespace ostrak::scan {

namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one path.
constexpr int LINK_HOPS_MAX = 40;
// Tries at a free name for the new file beside an output.
constexpr int NEW_NAME_TRIES = 100;
// Of an output's name, the part the new file's name keeps: the rest of that
// name must still fit a name of the file system.
constexpr std::size_t NEW_NAME_KEPT = 200;

bool refuse(std::ostream& err, const std::string& text) {
  err << "ostrak-scan: " << text << '\n';
  return false;
}

std::string reason(int error) {
  return error != 0 ? std::strerror(error) : "write failed";
}

bool cannot_write(std::ostream& err, const std::string& path, int error) {
  return refuse(err, "cannot write " + path + ": " + reason(error));
}

// What a path that is not a regular file is, for the message that refuses it.
const char* kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// The file a path names once the links of its last part are followed: where
// a new file comes to be when the path is a link to nothing yet.
fs::path final_target(fs::path path) {
  for (int hop = 0; hop < LINK_HOPS_MAX; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Where a path leads: the device and inode of a file that is there (standard
// output for "-"), or else the whole path a new file would get.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

Identity identity_of(const std::string& path) {
  Identity identity;
  struct stat info {};
  const int result = path == "-" ? ::fstat(STDOUT_FILENO, &info) : ::stat(path.c_str(), &info);
  if (result == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
  }
  std::error_code error;
  const fs::path whole = fs::weakly_canonical(fs::absolute(final_target(path), error), error);
  identity.path = error ? path : whole.string();
  return identity;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const Identity first = identity_of(a);
  const Identity second = identity_of(b);
  if (first.exists != second.exists) return false;
  if (first.exists) return first.device == second.device && first.inode == second.inode;
  return !first.path.empty() && first.path == second.path;
}

bool can_write(const fs::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A file of this kind can be made or replaced at the path: not a folder, a
// device only with --force, nothing replaced without it, and the file and
// its folder take writing. False after a message.
bool output_usable(const std::string& path, const std::string& kind, bool force,
                   std::ostream& err) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && status.type() != fs::file_type::not_found) {
    return refuse(err, "cannot use " + path + ": " + error.message());
  }
  if (status.type() == fs::file_type::directory) {
    return refuse(err, path + " is a folder; name a file for the " + kind);
  }
  const bool exists = fs::exists(status);
  if (exists && !fs::is_regular_file(status)) {
    if (!force) {
      return refuse(err, path + " is " + kind_of(status.type()) + ", not a " + kind +
                             "; give --force to write to it anyway");
    }
    if (!can_write(path, W_OK)) return cannot_write(err, path, errno);
    return true;
  }
  if (exists && !force) {
    return refuse(err, path + " exists and is kept: a " + kind +
                           " may hold work done by hand; give --force to replace it");
  }
  if (exists && !can_write(path, W_OK)) return cannot_write(err, path, errno);
  // The new file is made beside the file the path names.
  fs::path folder = final_target(path).parent_path();
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return cannot_write(err, path, errno);
  if (!S_ISDIR(info.st_mode)) return cannot_write(err, path, ENOTDIR);
  if (!can_write(folder, W_OK | X_OK)) return cannot_write(err, path, errno);
  return true;
}

// An output that is one of the files the scan reads. False after a message.
bool no_input(const RunFiles& files, const std::string& path, const std::string& named,
              std::ostream& err) {
  for (const std::string& definition : files.definitions) {
    if (same_file(path, definition)) {
      return refuse(err, named +
                             " is a definition file the scan reads (--xdf); choose another "
                             "output");
    }
  }
  return true;
}

// Writes all of the text; the system's error number, or 0.
int write_all(int file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno != 0 ? errno : EIO;
    if (wrote == 0) return EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// An output written to a new file beside it and renamed into place, or, for
// a device or pipe, written as it is. A new file that is not renamed is
// removed.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (file_ >= 0) ::close(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  // Opens the file to write; the system's error number, or 0.
  int open() {
    target_ = final_target(path_);
    struct stat old {};
    const bool exists = ::stat(target_.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
      file_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      return file_ >= 0 ? 0 : errno;
    }
    const int error = create_beside();
    if (error != 0 || !exists) return error;
    // The replaced file's permissions and, where the system lets, its owner
    // go to the new one. Only the permission bits: no set-user-ID is copied.
    if (::fchmod(file_, old.st_mode & 0777) != 0) return errno;
    if (::fchown(file_, old.st_uid, old.st_gid) != 0) {
      // Another owner cannot be given by everyone; the file is still whole.
    }
    return 0;
  }

  // Writes the text and, for a new file, flushes it to the disk; the
  // system's error number, or 0.
  int write(const std::string& text) {
    int error = write_all(file_, text);
    if (error == 0 && !temporary_.empty() && ::fsync(file_) != 0) error = errno;
    const int closed = ::close(file_);
    file_ = -1;
    if (error == 0 && closed != 0) error = errno;
    return error;
  }

  // Puts the new file in the place of the old one; the system's error number, or 0.
  int replace() {
    if (temporary_.empty()) return 0;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
    temporary_.clear();
    return 0;
  }

  const std::string& path() const { return path_; }

 private:
  int create_beside() {
    const std::string name = target_.filename().string().substr(0, NEW_NAME_KEPT);
    const std::string stem =
        (target_.parent_path() / ("." + name + ".")).string() + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < NEW_NAME_TRIES; ++attempt) {
      const std::string candidate = stem + std::to_string(attempt) + ".tmp";
      file_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (file_ >= 0) {
        temporary_ = candidate;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  std::string path_;
  fs::path target_;
  std::string temporary_;
  int file_ = -1;
};

}  // namespace

bool check_outputs(const RunFiles& files, std::ostream& err) {
  if (files.directive != "-") {
    const std::string& path = files.directive;
    if (same_file(path, files.image)) {
      return refuse(err, path + " is the image itself; choose another output");
    }
    if (!no_input(files, path, path, err)) return false;
  }
  const std::string& definition = files.definition_output;
  if (!definition.empty() && definition != "-") {
    const std::string named = "--write-xdf " + definition;
    if (same_file(definition, files.image) ||
        (files.directive != "-" && same_file(definition, files.directive))) {
      return refuse(err, named + " is the image or the directive file; choose another output");
    }
    if (!no_input(files, definition, named, err)) return false;
  }
  // Standard output is a file too: a name of it would take the text of "-".
  if (!definition.empty() && (files.directive == "-") != (definition == "-") &&
      same_file(files.directive, definition)) {
    return refuse(err, "-o " + files.directive + " and --write-xdf " + definition +
                           " cannot both write to standard output");
  }
  if (files.directive != "-" &&
      !output_usable(files.directive, "directive file", files.force, err)) {
    return false;
  }
  return definition.empty() || definition == "-" ||
         output_usable(definition, "definition file", files.force, err);
}

bool write_outputs(const std::vector<OutputText>& outputs, std::ostream& out, std::ostream& err) {
  std::vector<std::unique_ptr<PendingFile>> files;
  for (const OutputText& output : outputs) {
    if (output.path == "-") continue;
    files.push_back(std::make_unique<PendingFile>(output.path));
    if (const int error = files.back()->open(); error != 0) {
      return cannot_write(err, output.path, error);
    }
  }
  std::size_t next = 0;
  for (const OutputText& output : outputs) {
    if (output.path == "-") continue;
    PendingFile& file = *files[next++];
    if (const int error = file.write(output.text); error != 0) {
      return cannot_write(err, output.path, error);
    }
  }
  for (const OutputText& output : outputs) {
    if (output.path != "-") continue;
    errno = 0;
    out << output.text;
    out.flush();
    if (!out) return refuse(err, "cannot write standard output: " + reason(errno));
  }
  for (const std::unique_ptr<PendingFile>& file : files) {
    if (const int error = file->replace(); error != 0) {
      return cannot_write(err, file->path(), error);
    }
  }
  return true;
}

}  // namespace ostrak::scan
