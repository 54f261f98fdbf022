// mount and umount on Linux: a recorder path as a read-only FUSE file system, served from a
// MountTree through libfuse's path-based interface and its multi-threaded loop.
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "mount_tree.h"
#include "paths.h"
#include "report.h"

extern char **environ;

namespace qvcli {

namespace {

// The disks are served read-only: what the kernel learnt stays true for the life of the mount.
const double kKernelCacheSeconds = 24 * 3600;
const size_t kTreeCacheBytes = size_t(64) << 20;
const unsigned kMaxThreads = 16;
const char kFuseType[] = "fuse.quelvar";

int failure(const std::string &command, const std::string &path, const std::string &why) {
    reportFailure(command, path, why);
    return kFailed;
}

MountTree &tree() { return *static_cast<MountTree *>(fuse_get_context()->private_data); }

int errnoOf(TreeStatus status) {
    switch (status) {
    case TreeStatus::Ok: return 0;
    case TreeStatus::NotFound: return -ENOENT;
    case TreeStatus::NotDirectory: return -ENOTDIR;
    case TreeStatus::IsDirectory: return -EISDIR;
    case TreeStatus::NotFile: return -EOPNOTSUPP;
    case TreeStatus::Failed: break;
    }
    return -EIO;
}

// libfuse is C: nothing may be thrown through it. Memory that cannot be had fails the call.
template <typename Call>
int guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    } catch (...) {
        return -EIO;
    }
}

void fillStat(const Entry &e, struct stat &st) {
    std::memset(&st, 0, sizeof st);
    switch (e.kind) {
    case EntryKind::Directory: st.st_mode = S_IFDIR | e.permissions; break;
    case EntryKind::Disk:
    case EntryKind::Volume: st.st_mode = S_IFDIR | 0555; break;
    case EntryKind::Link: st.st_mode = S_IFLNK | e.permissions; break;
    case EntryKind::File:
    case EntryKind::Other: st.st_mode = S_IFREG | e.permissions; break;
    }
    // The disk-client tells neither owners nor link counts: the mounting user owns everything,
    // and 1 is the count that promises nothing about subfolders.
    st.st_nlink = 1;
    st.st_uid = getuid();
    st.st_gid = getgid();
    st.st_size = off_t(e.size);
    st.st_blocks = blkcnt_t((e.size + 511) / 512);
    time_t time = time_t(e.hasTime ? e.modified : tree().mountTime());
    st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = time;
}

// An open directory or file, with the path it was opened by (calls on it come without one).
struct OpenNode {
    std::string path;
    std::shared_ptr<const Listing> listing;
    std::unique_ptr<MountedFile> file;
};

// FUSE keeps the handle as an integer; it holds the OpenNode pointer that open and opendir stored.
OpenNode &nodeOf(const struct fuse_file_info *fi) {
    return *reinterpret_cast<OpenNode *>(fi->fh);  // NOLINT(performance-no-int-to-ptr)
}

void *fsInit(struct fuse_conn_info *conn, struct fuse_config *config) {
    config->entry_timeout = config->attr_timeout = config->negative_timeout = kKernelCacheSeconds;
    config->kernel_cache = 1;
    config->nullpath_ok = 1;
    // Every listing carries its entries' attributes, so that `ls -l` asks for nothing more.
    conn->want &= ~unsigned(FUSE_CAP_READDIRPLUS_AUTO);
    return fuse_get_context()->private_data;
}

int fsGetattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    return guarded([&] {
        Entry e;
        TreeStatus status = tree().stat(path ? path : nodeOf(fi).path, e);
        if (status == TreeStatus::Ok) fillStat(e, *st);
        return errnoOf(status);
    });
}

int fsAccess(const char *path, int mask) {
    return guarded([&] {
        Entry e;
        TreeStatus status = tree().stat(path, e);
        if (status == TreeStatus::Ok && (mask & W_OK)) return -EROFS;
        return errnoOf(status);
    });
}

int fsReadlink(const char *, char *, size_t) { return -EOPNOTSUPP; }  // the module reads files only

int fsOpendir(const char *path, struct fuse_file_info *fi) {
    return guarded([&] {
        auto open = std::make_unique<OpenNode>();
        TreeStatus status = tree().list(path, open->listing);
        if (status != TreeStatus::Ok) return errnoOf(status);
        open->path = path;
        fi->fh = reinterpret_cast<uint64_t>(open.release());
        fi->cache_readdir = 1;
        fi->keep_cache = 1;
        return 0;
    });
}

// Entries carry offsets (the next entry's index, after "." and ".."), so that libfuse hands
// each of the kernel's requests here and passes the attributes on with the names; the listing
// itself is the one opendir got.
int fsReaddir(const char *, void *buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
              enum fuse_readdir_flags flags) {
    return guarded([&] {
        const Listing &listing = *nodeOf(fi).listing;
        auto plus = (flags & FUSE_READDIR_PLUS) ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0);
        const off_t kFirstEntry = 2;
        struct stat st;
        for (off_t at = offset < 0 ? 0 : offset; at < kFirstEntry + off_t(listing.entries.size()); ++at) {
            int full;
            if (at < kFirstEntry) {
                full = fill(buffer, at == 0 ? "." : "..", nullptr, at + 1, fuse_fill_dir_flags(0));
            } else {
                const Entry &e = listing.entries[size_t(at - kFirstEntry)];
                fillStat(e, st);
                full = fill(buffer, e.name.c_str(), &st, at + 1, plus);
            }
            if (full) break;
        }
        return 0;
    });
}

int fsRelease(const char *, struct fuse_file_info *fi) {
    delete &nodeOf(fi);
    return 0;
}

int fsOpen(const char *path, struct fuse_file_info *fi) {
    return guarded([&] {
        if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return -EROFS;
        auto open = std::make_unique<OpenNode>();
        TreeStatus status = tree().open(path, open->file);
        if (status != TreeStatus::Ok) return errnoOf(status);
        open->path = path;
        fi->fh = reinterpret_cast<uint64_t>(open.release());
        fi->keep_cache = 1;
        return 0;
    });
}

int fsRead(const char *, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi) {
    return guarded([&] {
        OpenNode &open = nodeOf(fi);
        if (offset < 0) return -EINVAL;
        int64_t got = open.file->readAt(uint64_t(offset), buffer, size);
        if (got >= 0) return int(got);
        tree().reportReadFailure(open.path, uint64_t(offset));
        return -EIO;
    });
}

int fsStatfs(const char *, struct statvfs *st) {
    const uint64_t kBlock = 4096;
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = kBlock;
    st->f_blocks = fsblkcnt_t(tree().space().bytes / kBlock);
    st->f_namemax = 255;
    st->f_flag = ST_RDONLY;
    return 0;
}

struct fuse_operations readOnlyOperations() {
    struct fuse_operations ops;
    std::memset(&ops, 0, sizeof ops);
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.access = fsAccess;
    ops.readlink = fsReadlink;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.releasedir = fsRelease;
    ops.open = fsOpen;
    ops.read = fsRead;
    ops.release = fsRelease;
    ops.statfs = fsStatfs;
    // Everything that would change the disk. The mount is read-only too, so the kernel mostly
    // answers these itself.
    ops.mknod = [](const char *, mode_t, dev_t) { return -EROFS; };
    ops.mkdir = [](const char *, mode_t) { return -EROFS; };
    ops.unlink = [](const char *) { return -EROFS; };
    ops.rmdir = [](const char *) { return -EROFS; };
    ops.symlink = [](const char *, const char *) { return -EROFS; };
    ops.rename = [](const char *, const char *, unsigned) { return -EROFS; };
    ops.link = [](const char *, const char *) { return -EROFS; };
    ops.chmod = [](const char *, mode_t, struct fuse_file_info *) { return -EROFS; };
    ops.chown = [](const char *, uid_t, gid_t, struct fuse_file_info *) { return -EROFS; };
    ops.truncate = [](const char *, off_t, struct fuse_file_info *) { return -EROFS; };
    ops.write = [](const char *, const char *, size_t, off_t, struct fuse_file_info *) { return -EROFS; };
    ops.setxattr = [](const char *, const char *, const char *, size_t, int) { return -EROFS; };
    ops.removexattr = [](const char *, const char *) { return -EROFS; };
    ops.create = [](const char *, mode_t, struct fuse_file_info *) { return -EROFS; };
    ops.utimens = [](const char *, const struct timespec *, struct fuse_file_info *) { return -EROFS; };
    ops.fallocate = [](const char *, int, off_t, off_t, struct fuse_file_info *) { return -EROFS; };
    return ops;
}

// libfuse splits option values at commas; a backslash keeps one in.
std::string optionValue(const std::string &text) {
    std::string value;
    for (char c : text) {
        if (c == ',' || c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string canonicalDirectory(const std::string &given, std::string &why) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(given.c_str(), resolved)) {
        why = std::strerror(errno);
        return "";
    }
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "not a directory";
        return "";
    }
    return resolved;
}

// Serves the mounted tree until the file system is unmounted or a signal ends the loop.
int serve(MountTree &tree, const std::string &source, const std::string &mountPoint, bool foreground,
          bool allowOther) {
    std::string options = "ro,fsname=" + optionValue(source) + ",subtype=quelvar";
    // Other users, then under the kernel's checks of the disk's permissions.
    if (allowOther) options += ",allow_other,default_permissions";
    const char *argv[] = {"quelvar", "-o", options.c_str()};
    struct fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    struct fuse_operations ops = readOnlyOperations();
    struct fuse *fs = fuse_new(&args, &ops, sizeof ops, &tree);
    fuse_opt_free_args(&args);  // what fuse_new added to them
    if (!fs) return failure("mount", mountPoint, "cannot start the FUSE session");
    if (fuse_mount(fs, mountPoint.c_str()) != 0) {
        fuse_destroy(fs);
        reportFailure("mount", mountPoint, "cannot mount here");
        return kFailed;
    }
    if (foreground) std::fprintf(stderr, "quelvar mount: %s on %s (Ctrl-C unmounts)\n", source.c_str(), mountPoint.c_str());
    // In the background the command returns here, with the mount live, and a child serves it.
    if (fuse_daemonize(foreground ? 1 : 0) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        return kFailed;
    }
    struct fuse_session *session = fuse_get_session(fs);
    int result = fuse_set_signal_handlers(session);
    if (result == 0) {
        struct fuse_loop_config *loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(loop, kMaxThreads);
        result = fuse_loop_mt(fs, loop);  // a signal's number when one ended it, < 0 on failure
        fuse_loop_cfg_destroy(loop);
        fuse_remove_signal_handlers(session);
    }
    fuse_unmount(fs);
    fuse_destroy(fs);
    return result < 0 ? kFailed : kSuccess;
}

const char kMountHelp[] =
    "usage: quelvar mount [-f] [--av] [--allow-other] SOURCE MOUNTPOINT\n"
    "Show a recorder path as a read-only file system on the local folder MOUNTPOINT, so that any\n"
    "program (a video player, ffprobe, rsync, a file manager) can read the recordings in place.\n"
    "SOURCE is a volume (QZNVR://hd0/p1), a folder inside one, a disk (its volumes are folders)\n"
    "or QZNVR:// (the disks are folders). The command returns once the mount is live and serves\n"
    "it in the background until `quelvar umount MOUNTPOINT` (or `fusermount3 -u MOUNTPOINT`).\n"
    "  -f, --foreground   serve in the foreground and report failed reads on standard error;\n"
    "                     Ctrl-C unmounts\n"
    "      --av           open files as audio-video recordings\n"
    "      --allow-other  let other users read the mount too, as the disk's permissions allow\n"
    "                     (for users other than root: user_allow_other in /etc/fuse.conf)\n";

const char kUmountHelp[] =
    "usage: quelvar umount MOUNTPOINT\n"
    "End a mount made by quelvar mount (the same as fusermount3 -u MOUNTPOINT).\n";

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A mount point as /proc/self/mounts writes it: space, tab, newline and backslash as octal.
std::string unescapeMountField(const std::string &field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            text += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool isQuelvarMount(const std::string &mountPoint) {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (fields >> device >> point >> type && type == kFuseType && unescapeMountField(point) == mountPoint)
            return true;
    }
    return false;
}

// Runs fusermount3 -u on the mount point, unchanged and through no shell; its own message says
// why it failed.
bool fusermountUnmount(const std::string &mountPoint) {
    const char *argv[] = {"fusermount3", "-u", mountPoint.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "fusermount3", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int runMount(const Args &args) {
    bool foreground = false, audioVideo = false, allowOther = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    CommandSpec spec{"mount", kMountHelp, {{'f', "foreground", &foreground}, {0, "av", &audioVideo}, {0, "allow-other", &allowOther}}, 2,
                     "missing SOURCE or MOUNTPOINT"};
    if (!parseCommand(spec, args, parsed, exitCode)) return exitCode;
    if (parsed.operands.size() > 2) return reportUsage("mount", "too many operands");
    const std::string &given = parsed.operands[0];
    std::string source = modulePath(given);
    if (!isNvrPath(source)) return reportUsage("mount", "SOURCE must be a recorder path (QZNVR://...)");
    std::string why;
    std::string mountPoint = canonicalDirectory(parsed.operands[1], why);
    if (mountPoint.empty()) return failure("mount", parsed.operands[1], why);
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why = std::string("cannot use the FUSE device (") + std::strerror(errno) +
              "): mounting needs the kernel's fuse module (modprobe fuse) and, in a container, /dev/fuse";
        return failure("mount", "/dev/fuse", why);
    }
    MountTree mounted(source, audioVideo, kTreeCacheBytes);
    if (mounted.start(why) != TreeStatus::Ok) return failure("mount", given, why);
    return serve(mounted, source, mountPoint, foreground, allowOther);
}

int runUmount(const Args &args) {
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"umount", kUmountHelp, {}, 1, "missing MOUNTPOINT"}, args, parsed, exitCode)) return exitCode;
    if (parsed.operands.size() > 1) return reportUsage("umount", "too many operands");
    const std::string &given = parsed.operands[0];
    std::string why;
    // A mount whose server died no longer resolves: its path is then taken as given.
    std::string mountPoint = canonicalDirectory(given, why);
    if (mountPoint.empty() && errno == ENOTCONN) mountPoint = modulePath(given);
    if (mountPoint.empty()) return failure("umount", given, why);
    if (!isQuelvarMount(mountPoint)) return failure("umount", given, "not a quelvar mount");
    if (!fusermountUnmount(mountPoint)) return failure("umount", given, "fusermount3 -u failed");
    return kSuccess;
}

}  // namespace qvcli
