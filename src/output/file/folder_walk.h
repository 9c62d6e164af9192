// SPDX-License-Identifier: MIT
// Walking a log file name's folders one at a time, by the rules of shared
// folders.
//
// A shared folder is sticky and writable by others (/tmp, /var/tmp): any
// user may create an entry there, and only the entry's owner, the folder's
// owner and root may replace it. Below one, a folder another user owns or may
// write lets that user put anything on the path. So once the walk has
// entered a shared folder, every folder after it must belong to root or to
// the process's effective user and be writable by nobody else (or be a
// shared folder of theirs, where the same rules start again), and a link is
// followed only when it belongs to root, to the effective user or to the
// owner of the folder that holds it, and has no other name. A link's target
// is walked by the same rules, from "/" for an absolute one.
//
// An entry is examined by name (statx without following it) only while the
// folder that holds it can be changed by nobody but root and the effective
// user: then nothing can replace it between the look and the use. Once the
// walk reaches a folder whose entries others may change, every entry is
// opened without following (O_PATH | O_NOFOLLOW) and checked on its
// descriptor, and the walk goes on from that descriptor: what was checked
// is what is used, and no swap between the two gets through.
#ifndef DYNLOG_FOLDER_WALK_H
#define DYNLOG_FOLDER_WALK_H

#include <sys/types.h>

#include <cstddef>

namespace dynlog {

// The longest path a walk holds, link targets spliced in.
constexpr std::size_t kWalkPathBytes = 256;

// Where a walk can resume with every message: the first folder whose entries
// another user may change, reached through folders nobody else can change.
struct WalkStart {
  char folder[kWalkPathBytes];  // that folder's path, links expanded
  char rest[kWalkPathBytes];    // the path from there
  bool below_shared;            // the folder is shared or lies below one
  uid_t owner;                  // the folder's owner
};

// A walk in progress. Guarded by the output lock, like everything a message
// opens.
struct FolderWalk {
  // The folder reached: a descriptor of it (O_PATH), or AT_FDCWD with its
  // path in text.
  int at;
  char text[kWalkPathBytes];
  std::size_t folder_len;  // once reached by path: the folder's part of text
  bool closed;             // at is AT_FDCWD and only root and the effective user
                           // can change the folder's entries
  bool below_shared;       // the folder is shared or lies below one
  bool met_shared;         // the walk has been in a shared folder
  bool folder_shared;      // the folder itself is a shared folder
  uid_t owner;             // the folder's owner
  uid_t euid;
  char rest[kWalkPathBytes];    // what is left: folders, then the file's name
  std::size_t rest_at;          // where it starts in rest
  int links;                    // links followed so far
  char target[kWalkPathBytes];  // a link's target, as read
  // The first link followed in the file's place (follow_leaf_link): its
  // folder (a descriptor of its own, or AT_FDCWD with a path in link_name)
  // and its name there. The file's name is that link's.
  bool link_taken;
  int link_folder;
  char link_name[kWalkPathBytes];
  // Where the walk first reached a folder whose entries others may change;
  // filled once, when not null.
  WalkStart *start;
  bool start_taken;
};

// What a step of the walk came to.
enum class WalkStep : int {
  kReached,  // at is the file's folder, and leaf() its name there
  kRefused,  // the rules refuse what the path leads through
  kFailed,   // a folder could not be looked up or opened; errno tells why
};

// Starts a walk of path ("/" or "." first, by its first byte) with the
// process's effective user euid. start, when not null, receives where later
// walks of the same path may resume.
WalkStep begin_walk(FolderWalk *walk, const char *path, uid_t euid, WalkStart *start);

// Starts a walk where an earlier one said it may resume.
void resume_walk(FolderWalk *walk, const WalkStart &start, uid_t euid);

// Walks every folder of what is left, up to the file's name.
WalkStep walk_folders(FolderWalk *walk);

// The file's name in the folder reached (with at AT_FDCWD, its whole path).
const char *walk_leaf(const FolderWalk &walk);

// The file's name is a link: examines it by the rules and, when they allow
// it, splices its target in, so that walk_folders can go on.
WalkStep follow_leaf_link(FolderWalk *walk);

// Whether owner's links and files may be used in the folder reached.
bool walk_trusts(const FolderWalk &walk, uid_t owner);

// Closes the folders' descriptors the walk holds.
void end_walk(FolderWalk *walk);

}  // namespace dynlog

#endif
