#pragma once
// Where the client keeps the player's files and where it finds the files it ships with.
//
// A portable copy (the zips, the tarball, a build folder) is a folder that holds the program and
// can be written: everything lives beside the program, as it always has. A system install (the
// Debian package: /usr/bin/quorinth with /usr/share/quorinth) cannot be written by the player,
// so the player's files go to the per-user data folder, $XDG_DATA_HOME/quorinth (by default
// ~/.local/share/quorinth), and the shipped files (the sounds it starts with, the Docs folder)
// are read from the package's shared folder.
//
// The platform layer installs the facts once at program start; the decision is made here, from
// those facts alone, so it is the same on every system and tested without one.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorinth {

struct LayoutFacts {
  bool program_folder_writable = true;  // the folder holding the executable, for this user
  std::string xdg_data_home;            // the environment's XDG_DATA_HOME; "" when unset
  std::string home;                     // the user's home folder; "" when unknown
};

struct AppLayout {
  bool installed = false;               // a system install: the program is not updated by us
  std::filesystem::path app_directory;  // settings, sessions, logs, sounds, error logs
  std::filesystem::path shipped;        // what the program came with: "sounds" and "Docs"
};

void install_layout_facts(LayoutFacts facts);
LayoutFacts layout_facts();

// "{prefix}/share/quorinth" for an executable "{prefix}/bin/{name}"; empty for any other.
std::filesystem::path shared_data_folder(const std::filesystem::path& executable);

// The layout for an executable. Installed when its folder cannot be written, or when it sits in
// a "bin" folder whose prefix has the shared folder (`shared_folder_exists`), so that even a
// client started by root never writes beside /usr/bin. Windows and macOS keep the portable rule
// (the folder of the program, or the one holding the bundle), and so does a system where no
// per-user data folder can be named (no absolute XDG_DATA_HOME or home).
AppLayout app_layout_for(const std::filesystem::path& executable, std::string_view platform_kind,
                         const LayoutFacts& facts, bool shared_folder_exists);

// The layout of the running program, from the installed process and layout facts.
AppLayout app_layout();

// Makes an installed layout's application directory ready before anything reads it: the folder
// (owner only, as per-user data is), and on the first start the shipped sounds copied into it,
// whole or not at all, so a player can add and update sounds there. A portable layout is left
// as it is. Failures go to the error log; the client starts regardless.
void prepare_app_directory(const AppLayout& layout);

}  // namespace quorinth
