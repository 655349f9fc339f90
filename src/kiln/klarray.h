// Kiln arrays: rectangular arrays of one to three dimensions of integers,
// characters, strings or user objects, held by reference as user objects of
// type 20; the script functions behind a[i, j], create_array and the rest.
#pragma once

#include "kiln/klclass.h"

// Element types (the element type byte of an array).
enum {
  KL_CHAR_TYPE = 4   // one byte per element; integers, strings and user types use their own codes
};

// Storage kinds.
enum {
  KL_ARRAY_NORMAL = 0,    // storage allocated and freed with the array
  KL_ARRAY_HOST = 14,     // the host's storage: never freed with the array
  KL_ARRAY_READ_ONLY = 15 // scripts may read but not change the elements
};

enum {
  KL_MAX_ARRAY_DIMS = 3,
  KL_MAX_ARRAY_BYTES = 256 * 1024 * 1024  // larger arrays are refused ("Array size not supported.")
};

// The data of an array user object. Sizes beyond dims are 1; elements are
// stored in row-major order. String and user-object elements are null until
// set; a string element is owned by the array, a user-object element holds
// one reference.
struct Kiln_Array {
  unsigned char type;      // INT_TYPE, KL_CHAR_TYPE, STRING_TYPE, or a user type (20, 100-255)
  int dims;                // 1, 2 or 3
  int size[3];             // extents
  void *data;              // the elements
  unsigned char storage;   // KL_ARRAY_NORMAL, KL_ARRAY_HOST or KL_ARRAY_READ_ONLY
  unsigned char own_data;  // 1 when data was allocated here (freed with the array)
  unsigned char quick;     // set with the rest: KL_QUICK_* for the engine's element access
};

// An array's quick byte: its dims, and the bits below; 0 for host storage,
// which the engine always leaves to aget and aput.
enum {
  KL_QUICK_INT = 4,       // integer elements
  KL_QUICK_CHAR = 8,      // character elements
  KL_QUICK_WRITABLE = 16  // not read-only
};

// Making arrays
Kiln_User_Object *KLcreate_array(void *data, int dims, int s0, int s1, int s2, int type_letter,
                                 int storage);              // null: bad letter, size or no memory
Kiln_Array *Kiln_add_array(const char *name, void *data, int dims, int s0, int s1, int s2,
                           int type_letter, int storage);   // host array as an intrinsic variable
void KLarray_free_array(void *array);                       // the array class's free function

// Popping: an array user object, or (when *string_allowed is nonzero on entry)
// a string, with *string_allowed set to 1 owned, -1 borrowed, 0 for an array.
void *Kiln_pop_array(int *string_allowed);

// Script functions (registered in `_Basic`)
void KLdo_create_array(void);          // type, size0 [, size1 [, size2]], dims -> array
void KLdo_aget(void);                  // indices..., array -> element
void KLdo_aput(void);                  // value, indices..., array
void KLdo_copy_array(void);            // destination, source
void KLdo_array_info(void);            // array -> type, sizes..., dims
void KLdo_array_sort(char *function);  // array -> index array sorted by the function
void KLdo_init_char_array(void);       // array, text
