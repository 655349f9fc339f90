// Shell command lines: the parse shared by the command relay and the editor's
// own shell service (direct mode, pipes, redirection words). Only text work:
// choosing the shell and running the result are the run layer's (relay_redirect.cpp
// over each system's relay_run file).
#include "relay/relay.h"

const Relay_Shell_Convention Relay_Posix_Shell = {"/bin/sh", "-c", 1, 1};
const Relay_Shell_Convention Relay_Dos_Shell = {"command.com", "/c", 0, 0};

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// Words are runs of non-blanks; any number of blanks separates them.
static void split_words(const char *p, std::vector<std::string> *words) {
  for (;;) {
    while (is_blank(*p)) p++;
    if (!*p) return;
    const char *start = p;
    while (*p && !is_blank(*p)) p++;
    words->emplace_back(start, p - start);
  }
}

// Only a ">" in first place, or in second place after 1, 2 or &, makes a
// redirection word: "a->b" or "x>=y" are ordinary arguments.
static int relay_is_redirection(const std::string &word) {
  if (!word.empty() && word[0] == '>') return RELAY_STDOUT;
  if (word.size() < 2 || word[1] != '>') return 0;
  switch (word[0]) {
    case '1': return RELAY_STDOUT;
    case '2': return RELAY_STDERR;
    case '&': return RELAY_STDOUT | RELAY_STDERR;
  }
  return 0;
}

static std::string join_words(const std::vector<std::string> &words, size_t count) {
  std::string line;
  for (size_t i = 0; i < count; i++) {
    if (i) line += ' ';
    line += words[i];
  }
  return line;
}

void relay_parse(const char *line, const std::string &shell, const Relay_Shell_Convention *conv,
                 Relay_Command *cmd) {
  cmd->argv.clear();
  cmd->flags = 0;
  cmd->target.clear();

  while (is_blank(*line)) line++;
  if (*line == '!') {
    cmd->flags |= RELAY_DIRECT;
    line++;
  }
  std::vector<std::string> words;
  split_words(line, &words);
  for (const std::string &w : words)
    if (w.find('|') != std::string::npos) cmd->flags &= ~RELAY_DIRECT;  // pipes need the shell

  // The first redirection word ends the program's words; every redirection
  // word adds its streams, and each one followed by a word names the target.
  size_t end = words.size();
  int streams = 0;
  for (size_t i = 0; i < words.size(); i++) {
    int bits = relay_is_redirection(words[i]);
    if (!bits) continue;
    if (end == words.size()) end = i;
    streams |= bits;
    if (i + 1 < words.size()) cmd->target = words[i + 1];
  }
  if (!cmd->target.empty()) cmd->flags |= streams;

  if (cmd->flags & RELAY_DIRECT) {
    cmd->argv.assign(words.begin(), words.begin() + end);
    return;
  }
  cmd->argv.push_back(shell);
  if (words.empty()) return;  // the shell alone: an interactive shell
  cmd->argv.push_back(conv->command_switch);
  if (conv->join_words)
    cmd->argv.push_back(join_words(words, end));
  else
    cmd->argv.insert(cmd->argv.end(), words.begin(), words.begin() + end);
}
