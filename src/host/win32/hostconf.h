// The Windows host's defaults, chosen by the include path the toolchain's
// build sets (src/host/posix or src/host/win32), never by a run-time test.
#pragma once

#define HOST_PATH_STYLE_DOS 1          // 1: drive letters, '\\' separators, names in either case
#define HOST_NEW_BUFFER_CRLF 1         // new buffers end lines with CR LF
#define HOST_AUTOSAVE_TRAILING_HASH 0  // autosave names are #NAME# (else #NAME)
#define HOST_DROP_EOF_MARK 1           // a trailing byte 26 is dropped in text mode
#define HOST_MAX_UNDOS 2000            // records of a buffer's undo ring
#define HOST_VFILE_DEFAULT_SIZE 512    // the line reader's default buffer
#define HOST_SEPARATORS "\\/"          // the bytes that end a directory in a path
#define HOST_FILE_NAME_MAX 255         // the longest name in a directory
