// Safe saving, the same on every host: which files a save writes, in which
// order, and what it leaves when a step fails. Each system's file does the
// steps themselves (savefile.h).
#include "host/savefile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/savename.h"

// The ordinary save writes a hidden temporary beside the target and renames
// it over the target. Where the rename cannot be used (several names, a
// directory that takes no new files, an owner or group the rename would
// change, a refused rename) the target is rewritten in place, but only once
// the new text and the old are both whole on disk under names the user can
// find: NAME.tev-new and NAME.tev-old beside the file, else in the user's
// directory of copies.

// Creates a new file only its owner may read, beside dir's other files;
// the name goes to name. An exclusive create makes a guessed name harmless.
int save_make_temp(const std::string &dir, const std::string &base, std::string &name) {
  static unsigned long counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned long v = (unsigned long)sys_process_id() * 7919u + (unsigned long)time(nullptr) + ++counter * 104729u;
    name = dir + save_temp_name(base, v);
    int fd = sys_open_file(name.c_str(), SYS_OPEN_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Copies from where both descriptors stand.
int save_copy_fd(int from, int to) {
  char block[65536];
  for (;;) {
    long r = sys_read(from, block, sizeof block);
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (sys_write(to, block, (size_t)r) < 0) return -1;
  }
}

// --- where an in-place save keeps its copies ---

// Creates the copy of one kind for target: beside it when its directory
// takes the name, else in the user's directory. Descriptor, name in name.
static int make_copy_file(const std::string &target, int kind, std::string &name) {
  std::string places[2] = {target, std::string()};
  std::string own = save_sys_copy_dir(1);
  if (!own.empty()) places[1] = own + save_copy_stem(target);
  for (const std::string &stem : places) {
    if (stem.empty()) continue;
    for (int n = 0; n < SAVE_COPY_NUMBERS; n++) {
      name = save_copy_name(stem, kind, n);
      int fd = sys_open_file(name.c_str(), SYS_OPEN_EXCL);
      if (fd >= 0) return fd;
      if (errno != EEXIST) break;
    }
  }
  name.clear();
  return -1;
}

// --- opening a save ---

// The new text goes first to a copy the user can find; the target is
// rewritten from it only at the commit.
static int open_in_place(Sys_Save *s) {
  s->fd = make_copy_file(s->target, SAVE_COPY_NEW, s->temp);
  if (s->fd < 0) return -1;
  s->how = SYS_SAVE_IN_PLACE;
  return s->fd;
}

static void reset_save(Sys_Save *s, const char *path) {
  s->fd = -1;
  s->how = 0;
  s->existed = 0;
  s->rename_only = 0;
  s->old_is_backup = 0;
  s->target = path;
  s->temp.clear();
  s->old_copy.clear();
  s->backup.clear();
  save_sys_begin();
}

// A target that is not one writable file of one name: refused (-1), written
// as it stands, or rewritten in place. Its descriptor, or -1.
static int open_by_kind(Sys_Save *s, int kind) {
  switch (kind) {
  case SAVE_OLD_DIRECTORY:
    errno = EISDIR;
    return -1;
  case SAVE_OLD_DEVICE:
    s->fd = save_sys_open_direct(s->target);
    s->how = SYS_SAVE_DIRECT;
    return s->fd;
  case SAVE_OLD_REFUSED: // not replaced behind its back
    return -1;
  case SAVE_OLD_SHARED:
    return open_in_place(s);
  }
  return -1;
}

int sys_save_open(const char *path, const char *backup, Sys_Save *s) {
  reset_save(s, path);
  s->backup = backup ? backup : "";
  // Saved through a link: the link stays a link. A dangling link is refused.
  if (save_sys_link_target(path, s->target) < 0) return -1;
  // A backup that is the file itself would remove the only copy: none is made.
  if (!s->backup.empty() && save_sys_same_entry(s->backup, s->target)) s->backup.clear();
  Save_Old old = {0, 0, 0};
  int kind = save_sys_examine(s->target, &old);
  if (kind == SAVE_OLD_ERROR) return -1;
  if (kind != SAVE_OLD_MISSING) {
    s->existed = 1;
    if (kind != SAVE_OLD_FILE) return open_by_kind(s, kind);
  }

  s->fd = save_make_temp(save_dir_part(s->target), save_name_part(s->target), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    // A directory that takes no new files: an existing file is rewritten in place.
    return s->existed ? open_in_place(s) : -1;
  }
  if (!save_sys_fit_temp(s->fd, s->existed, old)) {
    sys_close(s->fd);
    sys_delete_file(s->temp.c_str());
    s->temp.clear();
    return open_in_place(s);
  }
  s->how = SYS_SAVE_RENAME;
  return s->fd;
}

int sys_save_open_private(const char *path, Sys_Save *s) {
  reset_save(s, path);
  s->rename_only = 1;
  s->fd = save_make_temp(save_dir_part(path), save_name_part(path), s->temp);
  if (s->fd < 0) {
    s->temp.clear();
    return -1;
  }
  s->how = SYS_SAVE_RENAME;
  return s->fd;
}

// --- committing a save ---

// Makes the backup of a file about to be replaced by rename: a second name
// for the old text when possible, else a copy.
static void make_rename_backup(Sys_Save *s) {
  if (s->backup.empty() || !s->existed) return;
  sys_delete_file(s->backup.c_str());
  if (save_sys_link(s->target, s->backup) == 0) return;
  save_sys_copy_file(s->target, s->backup);
}

// The old text whole on disk before the target is touched: in the backup
// when one is asked for and can be made, else in a copy. 0 or -1.
static int keep_old_text(Sys_Save *s) {
  if (!s->backup.empty() && save_sys_copy_file(s->target, s->backup) == 0) {
    s->old_copy = s->backup;
    s->old_is_backup = 1;
    save_sys_sync_dir(s->backup);
    return 0;
  }
  int fd = make_copy_file(s->target, SAVE_COPY_OLD, s->old_copy);
  if (fd < 0) return -1;
  if (save_sys_fill_copy(s->target, fd, s->old_copy) != 0) {
    sys_delete_file(s->old_copy.c_str());
    s->old_copy.clear();
    return -1;
  }
  save_sys_sync_dir(s->old_copy);
  return 0;
}

// Rewrites the target with the bytes of the file from: over the old bytes,
// then cut to length and flushed. 0 or -1.
static int rewrite_from(const std::string &target, const std::string &from) {
  int in = sys_open_file(from.c_str(), SYS_OPEN_READ);
  if (in < 0) return -1;
  int out = save_sys_open_rewrite(target);
  int ok = out >= 0 && save_copy_fd(in, out) == 0;
  if (out >= 0 && save_sys_end_rewrite(out, ok) != 0) ok = 0;
  sys_close(in);
  return ok ? 0 : -1;
}

static void drop_copies(Sys_Save *s) {
  if (!s->temp.empty()) sys_delete_file(s->temp.c_str());
  if (!s->old_copy.empty() && !s->old_is_backup) sys_delete_file(s->old_copy.c_str());
  s->temp.clear();
  s->old_copy.clear();
}

// The new text is whole in temp: keep the old text, rewrite the target,
// then drop the copies. A failure puts the old text back; when even that
// fails both copies stay and are named by temp and old_copy (-3).
static int commit_in_place(Sys_Save *s) {
  save_sys_sync_dir(s->temp);
  if (keep_old_text(s) != 0) {
    drop_copies(s);
    return -2;
  }
  int r = 0;
  if (rewrite_from(s->target, s->temp) != 0) {
    if (rewrite_from(s->target, s->old_copy) != 0) return -3;
    r = -2;
  }
  std::string temp = s->temp, old = s->old_copy;
  drop_copies(s);
  save_sys_sync_dir(temp);
  if (!old.empty()) save_sys_sync_dir(old);
  return r;
}

// A refused rename of a file that exists: the temporary becomes the new
// text's copy, under the name the user can find when it can have it.
static int rename_refused(Sys_Save *s) {
  if (save_sys_refused_gets_name(s->temp)) {
    std::string name;
    for (int n = 0; n < SAVE_COPY_NUMBERS; n++) {
      name = save_copy_name(s->target, SAVE_COPY_NEW, n);
      if (sys_rename(s->temp.c_str(), name.c_str()) == 0) {
        s->temp = name;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  s->how = SYS_SAVE_IN_PLACE;
  return commit_in_place(s);
}

int sys_save_commit(Sys_Save *s) {
  int flushed = save_sys_flush_close(s->fd);
  s->fd = -1;
  switch (s->how) {
  case SYS_SAVE_RENAME: {
    if (flushed < 0) {
      drop_copies(s);
      return -1;
    }
    make_rename_backup(s);
    int r = save_sys_replace(s->temp, s->target);
    if (r != 0) {
      if (r == SAVE_REPLACE_REFUSED && s->existed && !s->rename_only) return rename_refused(s);
      drop_copies(s);
      return -2;
    }
    s->temp.clear();
    save_sys_sync_dir(s->target);
    return 0;
  }
  case SYS_SAVE_IN_PLACE:
    if (flushed < 0) {
      drop_copies(s);
      return -1;
    }
    return commit_in_place(s);
  default:
    return flushed;
  }
}

void sys_save_abort(Sys_Save *s) {
  if (s->fd >= 0) sys_close(s->fd);
  s->fd = -1;
  if (s->how == SYS_SAVE_RENAME || s->how == SYS_SAVE_IN_PLACE) drop_copies(s);
}

// --- leftovers of interrupted saves ---

int sys_save_leftovers(const char *path, std::vector<std::string> &names) {
  names.clear();
  std::string target = path;
  save_sys_link_target(path, target); // a dangling link's leftovers are its own
  std::string dir = save_dir_part(target), base = save_name_part(target);
  if (base.empty()) return 0;
  if (const std::vector<std::string> *entries = save_sys_scan(dir))
    for (const std::string &e : *entries)
      if (save_is_temp_of(e, base) || save_is_copy_of(e, base)) names.push_back(dir + e);
  std::string own = save_sys_copy_dir(0), full;
  if (!own.empty() && save_sys_absolute(target, full)) {
    std::string stem = save_copy_stem(full);
    if (const std::vector<std::string> *entries = save_sys_scan(own))
      for (const std::string &e : *entries)
        if (save_is_copy_of(e, stem)) names.push_back(own + e);
  }
  std::sort(names.begin(), names.end());
  return (int)names.size();
}
