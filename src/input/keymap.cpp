// The editor's keymap operations behind the script functions setkey,
// unsetkey, definekey, undefinekey, make_keymap, use_keymap, what_keymap,
// keymap_p, which_key and dump_bindings.
#include "input/keymap.h"

#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/ins.h"
#include "input/ledit.h"
#include "kiln/kltypes.h"

KLKeyMap_List_Type *Global_Map;

static KLKeyMap_List_Type *buffer_keymap(void)
{
  return CBuf ? (KLKeyMap_List_Type *)CBuf->keymap : nullptr;
}

// ---- Bindings -------------------------------------------------------------------

int set_key(const char *function, const char *key)
{
  return Kiln_define_key(key, function, Global_Map);
}

void unset_key(const char *key)
{
  Kiln_undefine_key(key, Global_Map);
}

int set_key_in_keymap(const char *function, const char *key, const char *keymap)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(keymap);
  if (kml == nullptr) {
    msg_error("Unknown_Keymap");
    return -2;
  }
  return Kiln_define_key(key, function, kml);
}

void unset_key_in_keymap(const char *key, const char *keymap)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(keymap);
  if (kml == nullptr) {
    msg_error("Unknown_Keymap");
    return;
  }
  Kiln_undefine_key(key, kml);
}

// ---- Keymaps --------------------------------------------------------------------

int create_keymap(const char *name)
{
  if (Kiln_create_keymap(name, Global_Map) == nullptr) {
    msg_error("Unable to create keymap.");
    return 0;
  }
  return 1;
}

int use_keymap(const char *name)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(name);
  if (kml == nullptr || CBuf == nullptr) {
    msg_error("Unknown keymap.");
    return 0;
  }
  CBuf->keymap = kml;
  return 1;
}

const char *what_keymap(void)
{
  KLKeyMap_List_Type *kml = buffer_keymap();
  return kml ? kml->name : "";
}

int keymap_p(const char *name)
{
  return Kiln_find_keymap(name) != nullptr;
}

// ---- Listing --------------------------------------------------------------------

static int bound_to(const Key_Entry *k, KL_Command_Type f, const char *command)
{
  if (f) return k->type == KL_KEY_COMMAND && k->f.cmd == f;
  return k->type == KL_KEY_STRING && strcmp(k->f.s, command) == 0;
}

int which_key(const char *command)
{
  KLKeyMap_List_Type *kml = buffer_keymap();
  if (kml == nullptr) return 0;
  KL_Command_Type f = Kiln_find_key_function(command, kml);
  int count = 0;
  for (int i = 0; i < 256; i++) {
    const Key_Entry *r = kml->keymap + i;
    if (r->next == nullptr && bound_to(r, f, command)) {
      Kiln_push_string(Kiln_make_keystring(r->str));
      count++;
    }
    for (const Key_Entry *k = r->next; k; k = k->next) {
      if (!bound_to(k, f, command)) continue;
      Kiln_push_string(Kiln_make_keystring(k->str));
      count++;
    }
  }
  return count;
}

static void append_key_name(std::string &line, int c)
{
  if (c == 127) line += "DEL";
  else if (c > 32) line += (char)c;
  else if (c == 27) line += "ESC";
  else if (c == 32) line += "SPACE";
  else if (c == 9) line += "TAB";
  else {
    line += '^';
    line += (char)(c + 64);
  }
  line += ' ';
}

static void dump_one(const Key_Entry *k, KLKeyMap_List_Type *kml)
{
  std::string line;
  for (int i = 1; i <= k->str[0] - 1; i++) append_key_name(line, k->str[i]);
  line += "\t\t\t";
  if (k->type == KL_KEY_COMMAND) {
    const char *name = Kiln_key_function_name(k->f.cmd, kml);
    if (name == nullptr) name = Kiln_key_function_name(k->f.cmd, Global_Map);
    if (name) line += name;
  } else if (k->type == KL_KEY_STRING) {
    line += k->f.s;
  }
  line += '\n';
  ins_chars((const unsigned char *)line.data(), (int)line.size());
}

void dump_bindings(const char *name)
{
  KLKeyMap_List_Type *kml = Kiln_find_keymap(name);
  if (kml == nullptr) {
    msg_error("Keymap undefined.");
    return;
  }
  for (int i = 0; i < 256; i++) {
    const Key_Entry *r = kml->keymap + i;
    if (r->next) {
      for (const Key_Entry *k = r->next; k; k = k->next) dump_one(k, kml);
    } else if (r->type != KL_KEY_UNBOUND) {
      dump_one(r, kml);
    }
  }
}

// ---- Script functions -------------------------------------------------------------

void setkey_intrinsic(char *function, char *key) { set_key(function, key); }
void unsetkey_intrinsic(char *key) { unset_key(key); }
void definekey_intrinsic(char *function, char *key, char *keymap) { set_key_in_keymap(function, key, keymap); }
void undefinekey_intrinsic(char *key, char *keymap) { unset_key_in_keymap(key, keymap); }
void make_keymap_intrinsic(char *name) { create_keymap(name); }
void use_keymap_intrinsic(char *name) { use_keymap(name); }
char *what_keymap_intrinsic(void) { return (char *)what_keymap(); }
int keymap_p_intrinsic(char *name) { return keymap_p(name); }
int which_key_intrinsic(char *command) { return which_key(command); }
void dump_bindings_intrinsic(char *name) { dump_bindings(name); }
