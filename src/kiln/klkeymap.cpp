// Kiln's keymap store: the keymap slots, key records and their chains, the
// caret key-string notation, definition, removal, copying and lookup.
// Lookups index the 256 records by the key's byte value (c & 0xFF) always.
#include "kiln/klkeymap.h"

#include <cstdlib>
#include <cstring>

#include "kiln/klerr.h"

KLKeyMap_List_Type KLKeyMap_List[KL_MAX_KEYMAPS];
int Kiln_Key_TimeOut_Flag;
int Kiln_Last_Key_Char;
int KLKeyBoard_Quit;

static const char *Inconsistent_Error = "Inconsistency in define key.";
static const char *Too_Long_Error = "Key sequence too long.";

// Room for the length byte, 13 keys (one more than fits tells "too long").
static unsigned char Process_Keystring_Buffer[30];
// Every byte may become two characters; a length byte counts at most 254 keys.
static char Make_Keystring_Buffer[2 * 255 + 1];

static void set_error(int code)
{
  if (Kiln_Error == 0) Kiln_Error = code;
}

static int key_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static int keys_of(const Key_Entry *k) { return k->str[0] ? k->str[0] - 1 : 0; }

// ---- Key strings ------------------------------------------------------------

unsigned char *Kiln_process_keystring(const char *s)
{
  unsigned char *out = Process_Keystring_Buffer;
  const unsigned char *p = (const unsigned char *)s;
  int n = 0;  // keys seen; only the first KL_MAX_KEYS + 1 are stored
  while (*p) {
    int c = *p++;
    if (*p && c >= 'a' && c <= 'z') c -= 32;  // lower case survives only as the last character
    if (c == '^') {
      int d = *p;
      if (d) {
        p++;
        c = (d == '?') ? 127 : d - 64;
      }
    }
    n++;
    if (n <= KL_MAX_KEYS + 1) out[n] = (unsigned char)c;
  }
  out[0] = (unsigned char)((n <= KL_MAX_KEYS + 1 ? n : KL_MAX_KEYS + 1) + 1);
  return out;
}

char *Kiln_make_keystring(const unsigned char *s)
{
  char *out = Make_Keystring_Buffer;
  int n = s[0] ? s[0] - 1 : 0;
  for (int i = 1; i <= n; i++) {
    int c = s[i];
    if (c < 32) {
      *out++ = '^';
      c += 64;
    }
    *out++ = (char)c;
  }
  *out = 0;
  return Make_Keystring_Buffer;
}

// ---- Ownership of string bindings ---------------------------------------------

// Copied keymaps share their parent's strings, so a string is freed only while
// the first keymap is the only one. Strings given up otherwise are kept here,
// since another keymap (or a binding being run) may still use them.
static char **Abandoned_Strings;
static int Abandoned_Count, Abandoned_Size;

static void abandon_string(char *s)
{
  if (Abandoned_Count == Abandoned_Size) {
    int size = Abandoned_Size ? 2 * Abandoned_Size : 32;
    char **grown = (char **)realloc(Abandoned_Strings, size * sizeof(char *));
    if (grown == nullptr) return;  // then it is simply lost, as it always was
    Abandoned_Strings = grown;
    Abandoned_Size = size;
  }
  Abandoned_Strings[Abandoned_Count++] = s;
}

static void clear_binding(Key_Entry *k)
{
  if (k->type == KL_KEY_STRING && k->f.s) {
    if (KLKeyMap_List[1].keymap == nullptr) free(k->f.s);
    else abandon_string(k->f.s);
  }
  k->type = KL_KEY_UNBOUND;
  k->f.s = nullptr;
}

// ---- Keymaps ----------------------------------------------------------------

static void free_chains(Key_Entry *map)
{
  for (int i = 0; i < 256; i++) {
    Key_Entry *k = map[i].next;
    while (k) {
      Key_Entry *next = k->next;
      free(k);
      k = next;
    }
  }
  free(map);
}

// Copies the records of a parent, sharing strings and entry points; 0 or -1.
static int copy_records(Key_Entry *map, const Key_Entry *from)
{
  for (int i = 0; i < 256; i++) {
    map[i] = from[i];
    map[i].next = nullptr;
    Key_Entry **tail = &map[i].next;
    for (const Key_Entry *k = from[i].next; k; k = k->next) {
      Key_Entry *copy = (Key_Entry *)malloc(sizeof(Key_Entry));
      if (copy == nullptr) return -1;
      *copy = *k;
      copy->next = nullptr;
      *tail = copy;
      tail = &copy->next;
    }
  }
  return 0;
}

static KLKeyMap_List_Type *free_slot(void)
{
  for (int i = 0; i < KL_MAX_KEYMAPS; i++)
    if (KLKeyMap_List[i].keymap == nullptr) return KLKeyMap_List + i;
  return nullptr;
}

// The copy is finished before it takes a slot, so a failure registers nothing.
KLKeyMap_List_Type *Kiln_create_keymap(const char *name, KLKeyMap_List_Type *parent)
{
  Key_Entry *map = (Key_Entry *)calloc(256, sizeof(Key_Entry));
  if (map == nullptr) {
    set_error(KL_MALLOC_ERROR);
    return nullptr;
  }
  if (parent && copy_records(map, parent->keymap) != 0) {
    free_chains(map);
    set_error(KL_MALLOC_ERROR);
    return nullptr;
  }
  KLKeyMap_List_Type *slot = free_slot();
  if (slot == nullptr) {
    free_chains(map);
    set_error(KL_UNKNOWN_ERROR);
    return nullptr;
  }
  strncpy(slot->name, name, KL_KEYMAP_NAME_LEN);
  slot->name[KL_KEYMAP_NAME_LEN] = 0;
  slot->functions = parent ? parent->functions : nullptr;
  slot->keymap = map;
  return slot;
}

KLKeyMap_List_Type *Kiln_find_keymap(const char *name)
{
  for (int i = 0; i < KL_MAX_KEYMAPS; i++) {
    KLKeyMap_List_Type *slot = KLKeyMap_List + i;
    if (slot->keymap && strncmp(slot->name, name, KL_KEYMAP_NAME_LEN) == 0) return slot;
  }
  return nullptr;
}

KL_Command_Type Kiln_find_key_function(const char *name, KLKeyMap_List_Type *kml)
{
  if (kml == nullptr || kml->functions == nullptr) return nullptr;
  for (const KL_Function_Type *t = kml->functions; t->name; t++)
    if (t->name[0] == name[0] && strcmp(t->name, name) == 0) return t->f;
  return nullptr;
}

const char *Kiln_key_function_name(KL_Command_Type f, KLKeyMap_List_Type *kml)
{
  if (kml == nullptr || kml->functions == nullptr) return nullptr;
  for (const KL_Function_Type *t = kml->functions; t->name; t++)
    if (t->f == f) return t->name;
  return nullptr;
}

// ---- Definition and removal -----------------------------------------------------

// Finds or makes the record for a sequence and clears its old binding.
// *place is null for the empty sequence. 0, -1 (no memory) or -2.
static int find_key_place(const char *keys, KLKeyMap_List_Type *kml, Key_Entry **place)
{
  *place = nullptr;
  if (kml == nullptr || kml->keymap == nullptr) return -2;
  const unsigned char *s = Kiln_process_keystring(keys);
  int len = s[0];
  if (len <= 1) return 0;
  if (len - 1 > KL_MAX_KEYS) {
    Kiln_doerror(Too_Long_Error);
    return -2;
  }
  Key_Entry *r = kml->keymap + s[1];
  if (len == 2) {
    if (r->next) {
      Kiln_doerror(Inconsistent_Error);
      return -2;
    }
    clear_binding(r);
    r->str[0] = 2;
    r->str[1] = s[1];
    *place = r;
    return 0;
  }
  Key_Entry **link = &r->next;
  for (Key_Entry *k = *link;; link = &k->next, k = *link) {
    int cmp = 0;
    if (k) {
      int common = (len < k->str[0] ? len : k->str[0]) - 1;
      cmp = memcmp(s + 1, k->str + 1, common);
      if (cmp == 0) {
        if (len != k->str[0]) {  // one would be a prefix of the other
          Kiln_doerror(Inconsistent_Error);
          return -2;
        }
        clear_binding(k);
        *place = k;
        return 0;
      }
    }
    if (k == nullptr || cmp < 0) {
      Key_Entry *e = (Key_Entry *)calloc(1, sizeof(Key_Entry));
      if (e == nullptr) {
        set_error(KL_MALLOC_ERROR);
        return -1;
      }
      memcpy(e->str, s, len);
      e->next = k;
      *link = e;
      *place = e;
      return 0;
    }
  }
}

int Kiln_define_key(const char *keys, const char *name, KLKeyMap_List_Type *kml)
{
  Key_Entry *k;
  int ret = find_key_place(keys, kml, &k);
  if (ret != 0 || k == nullptr) return ret;
  KL_Command_Type f = Kiln_find_key_function(name, kml);
  if (f) {
    k->type = KL_KEY_COMMAND;
    k->f.cmd = f;
    return 0;
  }
  char *copy = (char *)malloc(strlen(name) + 1);
  if (copy == nullptr) {
    set_error(KL_MALLOC_ERROR);
    return -1;
  }
  strcpy(copy, name);
  k->type = KL_KEY_STRING;
  k->f.s = copy;
  return 0;
}

int KLkm_define_key(const char *keys, KL_Command_Type f, KLKeyMap_List_Type *kml)
{
  Key_Entry *k;
  int ret = find_key_place(keys, kml, &k);
  if (ret != 0 || k == nullptr) return ret;
  k->type = KL_KEY_COMMAND;
  k->f.cmd = f;
  return 0;
}

void Kiln_undefine_key(const char *keys, KLKeyMap_List_Type *kml)
{
  if (kml == nullptr || kml->keymap == nullptr) return;
  const unsigned char *s = Kiln_process_keystring(keys);
  int n = s[0] - 1;
  if (n < 1 || n > KL_MAX_KEYS) return;  // no record holds a longer sequence
  Key_Entry *r = kml->keymap + s[1];
  Key_Entry **link = &r->next;
  while (*link) {
    Key_Entry *k = *link;
    if (keys_of(k) >= n && memcmp(k->str + 1, s + 1, n) == 0) {
      *link = k->next;
      clear_binding(k);
      free(k);
    } else {
      link = &k->next;
    }
  }
  if (n == 1) {
    clear_binding(r);
    r->str[0] = 0;
  }
}

// ---- Lookup -------------------------------------------------------------------

static int read_key(int (*getkey)(void))
{
  Kiln_Last_Key_Char = getkey() & 0xFF;
  return Kiln_Last_Key_Char;
}

// The key after a 0 or 224 prefix is a scan code, not a letter: 224 115
// (Ctrl-Left) is not 224 83 (Delete).
static int is_scan_code(const unsigned char *typed, int j)
{
  int scan = 0;
  for (int p = 2; p <= j; p++) scan = !scan && (typed[p - 1] == 0 || typed[p - 1] == 224);
  return scan;
}

// k can still be the typed sequence: it has at least i keys and its keys
// 2..i equal the typed ones, letters in either case (key 1 is the chain's own).
static int may_continue(const Key_Entry *k, const unsigned char *typed, int i)
{
  if (keys_of(k) < i) return 0;
  for (int j = 2; j <= i; j++) {
    if (k->str[j] == typed[j]) continue;
    if (is_scan_code(typed, j) || key_lower(k->str[j]) != key_lower(typed[j])) return 0;
  }
  return 1;
}

// First record from k on that may continue the typed keys and whose key i
// is exactly c; with complete set, it must also end at key i.
static Key_Entry *exact_match(Key_Entry *k, const unsigned char *typed, int i, int c, int complete)
{
  for (; k; k = k->next)
    if (may_continue(k, typed, i) && k->str[i] == c && (!complete || keys_of(k) == i)) return k;
  return nullptr;
}

static Key_Entry *lookup_done(Key_Entry *k)
{
  Kiln_Key_TimeOut_Flag = 0;
  return k;
}

// A letter typed inside a sequence matches either case and the exact case is
// preferred. The chain is searched for records that agree with every key
// typed so far, so a record that differs in an earlier key never matches.
Key_Entry *Kiln_do_key(KLKeyMap_List_Type *kml, int (*getkey)(void))
{
  unsigned char typed[KL_MAX_KEYS + 1];
  int c = read_key(getkey);
  if (kml == nullptr || kml->keymap == nullptr) return lookup_done(nullptr);
  Key_Entry *r = kml->keymap + c;
  if (r->next == nullptr) {
    if (r->type == KL_KEY_UNBOUND && c >= 'a' && c <= 'z') r = kml->keymap + (c - 32);
    return lookup_done(r);
  }
  Kiln_Key_TimeOut_Flag = 1;
  typed[1] = (unsigned char)c;
  int i = 2;
  typed[i] = (unsigned char)(c = read_key(getkey));
  while (!KLKeyBoard_Quit) {
    Key_Entry *k = r->next;
    while (k && !may_continue(k, typed, i)) k = k->next;
    if (k == nullptr) break;
    if (keys_of(k) == i) {
      if (k->str[i] == c) return lookup_done(k);
      Key_Entry *e = exact_match(k->next, typed, i, c, 0);
      return lookup_done(e && keys_of(e) == i ? e : k);
    }
    if (c >= 'a' && c <= 'z') {
      Key_Entry *e = exact_match(k->next, typed, i, c, 1);
      if (e) return lookup_done(e);
    }
    typed[++i] = (unsigned char)(c = read_key(getkey));  // keys_of(k) > i, so i stays <= 12
  }
  return lookup_done(nullptr);
}
