/* A client of the C interface in C11, built by every compiler the tests have (gcc and
   clang on Linux, mingw-w64 gcc, clang for the MSVC ABI): it uses each group of
   qzutil/qzutil_c.h and checks what comes back. Run as
     c_client WORK_DIR
   with WORK_DIR an empty directory of its own that holds Log.qzi (written by the test
   script, sending the component CClient to WORK_DIR/cclient.log at level 5) and lies on
   the file search's PATH. Prints each failed check; exits 0 when all pass. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qzutil/qzutil_c.h"

static int checks;
static int failures;

/* Counts every check and prints only the failed ones, with the source line and the C interface's
   current last-error text, so the run ends with a pass count and an exit status. */
static void check(int passed, const char* what, int line) {
  ++checks;
  if (!passed) {
    ++failures;
    printf("c_client.c:%d: failed: %s (last error: %s)\n", line, what, qz_last_error());
  }
}
/* Passes the condition's own source text as the description, and normalises any nonzero result to
   1 before it reaches check. */
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

/* Whether the texts are equal; a NULL text equals nothing. */
static int same(const char* a, const char* b) { return a != NULL && b != NULL && strcmp(a, b) == 0; }

/* The value's text, through a buffer of this file's. */
static const char* textOf(const qz_value* value) {
  static char buffer[256];
  /* Asks for the text in a 256-byte static buffer, so the returned pointer only holds until the
     next textOf call; for example, comparing two textOf results would see the same text twice. */
  size_t length = qz_text(value, buffer, sizeof buffer);
  return length == QZ_ERROR_SIZE ? "<failed>" : buffer;
}

static void scalars(void) {
  struct {
    qz_value* value;
    qz_type type;
    int asInt;
    const char* text;
  } cases[] = {
      {qz_null(), QZ_NULL, 0, ""},
      {qz_char(7), QZ_CHAR, 7, "\a"},
      {qz_short(-12), QZ_SHORT, -12, "-12"},
      {qz_int(42), QZ_INT, 42, "42"},
      {qz_float(2.5f), QZ_FLOAT, 2, "2.5"},
      {qz_double(-0.25), QZ_DOUBLE, 0, "-0.25"},
      {qz_string("17 apples"), QZ_STRING, 17, "17 apples"},
  };
  /* Each case is a fresh value, checked for its type, its integer reading and its text, then
     released; for example, 2.5f reads as 2, -0.25 as 0, and "17 apples" as 17. */
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(cases[i].value != NULL);
    CHECK(qz_typeof(cases[i].value) == cases[i].type);
    CHECK(qz_as_int(cases[i].value) == cases[i].asInt);
    /* Floating values are compared as parsed numbers, not as text, so "2.5" and "2.50" would both
       pass. */
    if (cases[i].type == QZ_FLOAT || cases[i].type == QZ_DOUBLE) {  /* digits vary by type */
      CHECK(strtod(textOf(cases[i].value), NULL) == strtod(cases[i].text, NULL));
    } else if (cases[i].type != QZ_NULL && cases[i].type != QZ_CHAR) {
      CHECK(same(textOf(cases[i].value), cases[i].text));
    }
    qz_release(cases[i].value);
  }

  qz_value* text = qz_string("17 apples");
  qz_value* number = qz_int(17);
  /* The string's size counts its terminating byte: "17 apples" has 9 characters, so the size is
     10; a number reports 0. */
  CHECK(qz_size(text) == 10 && qz_size(number) == 0);  /* with the zero byte */
  qz_release(number);
  qz_release(text);

  unsigned char bytes[] = {0, 255, 65};
  unsigned char back[8] = {0};
  qz_value* block = qz_memory(bytes, sizeof bytes);
  CHECK(qz_typeof(block) == QZ_MEMORY && qz_size(block) == 3);
  /* The buffer has room for 8 bytes, but only the block's 3 bytes come back, including the zero
     and 255 edges. */
  CHECK(qz_memory_bytes(block, back, sizeof back) == 3 && memcmp(back, bytes, 3) == 0);
  qz_value* pointer = qz_pointer(bytes);
  CHECK(qz_typeof(pointer) == QZ_POINTER && qz_pointer_value(pointer) == bytes);
  /* A pointer value wraps an address, not a byte block, so asking it for bytes fails with
     QZ_ERROR_SIZE. */
  CHECK(qz_memory_bytes(pointer, back, sizeof back) == QZ_ERROR_SIZE);
  qz_release(pointer);
  qz_release(block);
}

static void checkedConversions(void) {
  struct {
    const char* text;
    int converts;
    int expected;
  } cases[] = {{"42", 1, 42}, {"-7", 1, -7}, {"42 apples", 0, 0}, {"abc", 0, 0}, {"", 0, 0}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    qz_value* value = qz_string(cases[i].text);
    /* Preset to -99 so the next check can prove that a failed conversion leaves the output
       untouched. */
    int result = -99;
    /* Only a text that is wholly a number converts: "42 apples", "abc" and the empty text are
       refused, not read as a prefix or as 0. */
    CHECK((qz_to_int(value, &result) == 0) == cases[i].converts);
    CHECK(result == (cases[i].converts ? cases[i].expected : -99));
    qz_release(value);
  }
  qz_value* large = qz_double(3e10);
  int narrow = 0;
  double wide = 0;
  /* 3e10 lies beyond the range of int, so the narrow conversion fails while the double conversion
     gives the value back exactly. */
  CHECK(qz_to_int(large, &narrow) == -1 && qz_to_double(large, &wide) == 0 && wide == 3e10);
  CHECK(strlen(qz_last_error()) > 0);
  qz_release(large);
  qz_value* map = qz_map();
  /* A map has no integer reading, so the conversion reports failure instead of yielding 0. */
  CHECK(qz_to_int(map, &narrow) == -1);
  qz_release(map);
}

static void maps(void) {
  qz_value* map = qz_map();
  qz_value* tea = qz_int(12);
  qz_value* coffee = qz_int(0);
  qz_value* cocoa = qz_string("dark");
  CHECK(qz_set(map, "tea", tea) == 0 && qz_set(map, "Coffee", coffee) == 0 &&
        qz_set(map, "cocoa", cocoa) == 0);
  CHECK(qz_size(map) == 3);
  /* The key was stored as "tea", so this lookup works only because keys ignore letter case. */
  CHECK(qz_as_int(qz_get(map, "TEA")) == 12);  /* keys ignore letter case */
  CHECK(qz_get(map, "milk") == NULL && strlen(qz_last_error()) > 0);
  /* Releases only this file's reference; the map keeps its own, so the entry stays readable below. */
  qz_release(tea);

  CHECK(qz_set_comment(map, "tea", "green") == 0);
  /* Setting a comment on a missing key fails and does not create the entry, so the size stays 3. */
  CHECK(qz_set_comment(map, "milk", "none") == -1 && qz_size(map) == 3);
  char comment[4];
  /* The comment "green" needs 5 characters, but the buffer holds 4 bytes: the call still returns
     the full length 5 and writes the cut-down "gre" with its terminator. */
  CHECK(qz_comment(map, "tea", comment, sizeof comment) == 5 && same(comment, "gre"));
  CHECK(qz_comment_at(map, 2, comment, sizeof comment) == 5);

  /* Entries were stored as tea, Coffee, cocoa, but iteration is expected in letter order with case
     ignored: cocoa, Coffee, tea. That is why index 2 is "tea" above. */
  const char* order[] = {"cocoa", "Coffee", "tea"};
  size_t seen = 0;
  /* The cursor walk, the key and value lookups by index, and the per-entry comments must all agree
     on one order; an entry without a comment gives "" rather than NULL. */
  for (qz_map_entry* entry = qz_map_first(map); entry; entry = qz_map_next(map, entry)) {
    CHECK(seen < 3 && same(qz_entry_key(entry), order[seen]));
    CHECK(same(qz_key_at(map, seen), order[seen]));
    CHECK(qz_entry_value(entry) == qz_get_at(map, seen));
    CHECK(same(qz_entry_comment(entry), seen == 2 ? "green" : ""));
    ++seen;
  }
  CHECK(seen == 3);

  /* Stored values are shared, copies are not. */
  qz_value* copy = qz_copy(map);
  /* Right after copying, the copy and the original compare equal. */
  CHECK(qz_equal(copy, map) == 1);
  qz_value* stronger = qz_string("darker");
  /* Index 0 is "cocoa"; replacing it in the original must leave the copy's "dark", so the copy
     holds its own entries. */
  CHECK(qz_set_at(map, 0, stronger) == 0);
  CHECK(qz_equal(copy, map) == 0 && same(textOf(qz_get(copy, "cocoa")), "dark"));
  qz_release(stronger);

  /* Removal ignores letter case, so "COFFEE" removes "Coffee"; the second attempt fails because
     the entry is already gone. */
  CHECK(qz_remove(map, "COFFEE") == 0 && qz_remove(map, "coffee") == -1);
  /* After Coffee is removed, the map holds cocoa and tea; removing index 0 leaves tea alone at
     index 0. */
  CHECK(qz_remove_at(map, 0) == 0 && qz_size(map) == 1 && same(qz_key_at(map, 0), "tea"));
  CHECK(qz_remove_at(map, 1) == -1 && qz_key_at(map, 1) == NULL);
  /* coffee is an int, so appending to it fails and looking up a key in it gives NULL. */
  CHECK(qz_append(map, coffee) == -1 && qz_get(coffee, "x") == NULL);
  /* coffee was removed from the map above, but this file still holds its own reference and gives
     it back here. */
  qz_release(coffee);
  qz_release(cocoa);
  qz_release(copy);
  qz_release(map);
}

static void sequences(void) {
  qz_value* sequence = qz_sequence();
  for (int i = 0; i < 3; ++i) {
    qz_value* element = qz_int(i * 10);
    CHECK(qz_append(sequence, element) == 0);
    qz_release(element);
  }
  qz_value* first = qz_string("first");
  /* Insert at 0 gives first, 0, 10, 20; index 9 lies beyond the end and is refused. */
  CHECK(qz_insert_at(sequence, 0, first) == 0 && qz_insert_at(sequence, 9, first) == -1);
  qz_release(first);
  CHECK(qz_size(sequence) == 4 && same(textOf(qz_get_at(sequence, 0)), "first"));
  /* Index 3 holds 20; index 4 equals the size and gives NULL. */
  CHECK(qz_as_int(qz_get_at(sequence, 3)) == 20 && qz_get_at(sequence, 4) == NULL);
  /* qz_get_at lends the element; qz_ref takes a reference of this file's, so the value survives
     being removed from the sequence. */
  qz_value* kept = qz_ref(qz_get_at(sequence, 1));  /* outlives its removal */
  CHECK(qz_remove_at(sequence, 1) == 0 && qz_size(sequence) == 3);
  CHECK(qz_as_int(kept) == 0 && qz_typeof(kept) == QZ_INT);
  /* The sequence is now first, 10, 20; putting kept back at index 2 gives first, 10, 0. */
  CHECK(qz_set_at(sequence, 2, kept) == 0 && qz_as_int(qz_get_at(sequence, 2)) == 0);
  /* A sequence has no keys, so storing by key fails. */
  CHECK(qz_set(sequence, "key", kept) == -1);
  qz_release(kept);
  qz_release(sequence);
}

/* A map holding every kind of value, a comment and a nested sequence. */
static qz_value* sampleValue(void) {
  qz_value* map = qz_map();
  qz_value* items = qz_sequence();
  qz_value* parts[] = {qz_string("tea"), qz_double(12.5), qz_null(), qz_int(3)};
  for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    /* The sequence takes its own reference, so each part is released right after it is appended;
       the same holds for items and customer below. */
    qz_append(items, parts[i]);
    qz_release(parts[i]);
  }
  qz_value* customer = qz_string("Ada");
  qz_set(map, "items", items);
  qz_set(map, "customer", customer);
  qz_set_comment(map, "customer", "by phone");
  qz_release(customer);
  qz_release(items);
  return map;
}

static void forms(void) {
  qz_value* value = sampleValue();

  /* A NULL buffer of size 0 only measures: the call returns the length the text form needs. */
  size_t textLength = qz_text_form(value, NULL, 0);
  char text[512];
  char cut[8];
  CHECK(textLength != QZ_ERROR_SIZE && textLength < sizeof text);
  CHECK(qz_text_form(value, text, sizeof text) == textLength && strlen(text) == textLength);
  /* An 8-byte buffer still reports the full length, but receives only the first 7 characters and a
     terminator. */
  CHECK(qz_text_form(value, cut, sizeof cut) == textLength && strncmp(cut, text, 7) == 0 &&
        cut[7] == '\0');
  CHECK(strstr(text, "customer") != NULL && strstr(text, "by phone") != NULL);

  size_t size = qz_binary_size(value);
  unsigned char bytes[512];
  CHECK(size != QZ_ERROR_SIZE && size <= sizeof bytes);
  /* One byte short of the binary size is enough for the write to fail as a whole. */
  CHECK(qz_binary_write(value, bytes, size - 1) == QZ_ERROR_SIZE);
  CHECK(qz_binary_write(value, bytes, sizeof bytes) == size);
  qz_decode_result result;
  qz_value* back = qz_binary_decode(bytes, size, &result);
  CHECK(back != NULL && result.used == size && result.reason == NULL);
  CHECK(qz_equal(back, value) == 1);
  qz_release(back);
  /* The step size/7+1 tries about seven prefixes, starting with the empty one; for example, a size
     of 70 gives cuts at 0, 11, 22 and so on up to 66. Each must fail, with the fault placed inside
     the prefix. */
  for (size_t cutAt = 0; cutAt < size; cutAt += size / 7 + 1) {
    CHECK(qz_binary_decode(bytes, cutAt, &result) == NULL && result.reason != NULL &&
          result.error_offset <= cutAt);
  }

  char json[512];
  qz_json_error error;
  size_t jsonLength = qz_json_write(value, QZ_JSON_COMPACT, json, sizeof json, &error);
  CHECK(jsonLength != QZ_ERROR_SIZE && jsonLength < sizeof json);
  /* The compact layout puts no space around the colon. */
  CHECK(strstr(json, "\"customer\":\"Ada\"") != NULL);
  qz_value* fromJson = qz_json_read(json, jsonLength, 0, &error);
  CHECK(fromJson != NULL && qz_equal(fromJson, value) == 1);
  qz_release(fromJson);
  qz_release(value);

  /* The two keys differ only in letter case, so they collide. Offset 12 is the opening quote of
     the second key, "name". */
  const char colliding[] = "{\"Name\": 1, \"name\": 2}";
  CHECK(qz_json_read(colliding, strlen(colliding), 0, &error) == NULL);
  CHECK(same(error.path, "$.name") && error.offset == 12);
  /* A failed read also places its message in the last-error text. */
  CHECK(same(qz_last_error(), error.text));
  /* With QZ_JSON_MERGE_KEYS, the colliding keys become one entry; the later value, 2, wins, and it
     is found under any letter case. */
  qz_value* merged = qz_json_read(colliding, strlen(colliding), QZ_JSON_MERGE_KEYS, &error);
  CHECK(merged != NULL && qz_size(merged) == 1 && qz_as_int(qz_get(merged, "NAME")) == 2);
  qz_release(merged);
}

/* Logs through the component CClient and finds the lines in its file. */
/* Stores that take over the caller's reference, and borrowed elements that stay valid
   while other elements come and go. Under the sanitizers a reference given back twice
   or a borrowed element that moved would be caught. */
static void ownership(void) {
  qz_value* settings = qz_map();
  /* The _new stores take over the reference the call hands them, so the new values need no release
     here. */
  CHECK(qz_set_new(settings, "port", qz_int(8080)) == 0);
  CHECK(qz_set_new(settings, "hosts", qz_sequence()) == 0);
  /* A borrowed element: it has no reference of its own and is valid only while settings holds it. */
  qz_value* hosts = qz_get(settings, "hosts");
  CHECK(qz_append_new(hosts, qz_string("b")) == 0 && qz_insert_at_new(hosts, 0, qz_string("a")) == 0);
  /* hosts was b, then a, b after the insert; replacing index 1 gives a, c. */
  CHECK(qz_set_at_new(hosts, 1, qz_string("c")) == 0);
  /* Failing stores give the reference up too; a NULL item is refused. */
  CHECK(qz_set_new(hosts, "not a map", qz_int(1)) == -1);
  /* settings is a map and refuses an append; hosts has 2 elements, so index 9 is out of range. */
  CHECK(qz_append_new(settings, qz_int(1)) == -1 && qz_insert_at_new(hosts, 9, qz_int(1)) == -1);
  CHECK(qz_set_at_new(hosts, 9, qz_int(1)) == -1 && qz_set_new(settings, "x", NULL) == -1);

  qz_value* first = qz_get_at(hosts, 0);
  qz_value* port = qz_get(settings, "port");
  /* 1000 new keys and 1000 inserts at index 1 make both containers grow and reorder, while the
     borrowed first and port pointers must stay valid. */
  for (int i = 0; i < 1000; ++i) {
    char key[16];
    snprintf(key, sizeof key, "key%d", i);
    CHECK(qz_set_new(settings, key, qz_int(i)) == 0);
    CHECK(qz_insert_at_new(hosts, 1, qz_int(i)) == 0);
  }
  CHECK(qz_remove_at(hosts, 1) == 0 && qz_remove(settings, "key0") == 0);
  CHECK(textOf(first)[0] == 'a' && qz_as_int(port) == 8080);
  /* hosts: 2 + 1000 - 1 = 1001; settings: port, hosts and 1000 keys, less key0, also 1001. */
  CHECK(qz_size(hosts) == 1001 && qz_size(settings) == 1001);
  /* Releasing only settings frees everything, since every inner value was handed over through a
     _new store. */
  qz_release(settings);
}

/* Writers that allocate, files by path and by the caller's FILE*, JSON writing options. */
static void dumpsAndFiles(const char* workDir) {
  qz_value* value = qz_map();
  qz_set_new(value, "n", qz_int(7));
  qz_set_comment(value, "n", "seven");
  qz_set_new(value, "list", qz_sequence());
  qz_append_new(qz_get(value, "list"), qz_string("x"));

  /* With an indent of 4, nested lines start with 4 spaces per level, and the comments come out
     under a "~comments" member. */
  char* json = qz_json_dumps(value, QZ_JSON_INDENT(4), NULL);
  CHECK(json != NULL && strstr(json, "\n    \"list\": [\n        \"x\"") != NULL &&
        strstr(json, "\"~comments\"") != NULL);
  qz_free(json);
  json = qz_json_dumps(value, QZ_JSON_COMPACT | QZ_JSON_NO_COMMENTS, NULL);
  /* Keys come out as list before n, not in the order they were stored, and no comment member
     appears. */
  CHECK(same(json, "{\"list\":[\"x\"],\"n\":7}"));
  qz_free(json);
  char* text = qz_text_form_dumps(value);
  char buffer[256];
  CHECK(text != NULL && qz_text_form(value, buffer, sizeof buffer) == strlen(text) &&
        same(text, buffer));
  qz_free(text);
  /* Preset to 1 so the checks show the call overwrites it: with the real size on success, and with
     0 for a NULL value. */
  size_t size = 1;
  void* bytes = qz_binary_dumps(value, &size);
  CHECK(bytes != NULL && size == qz_binary_size(value));
  qz_free(bytes);
  CHECK(qz_binary_dumps(NULL, &size) == NULL && size == 0 && qz_json_dumps(NULL, 0, NULL) == NULL);

  char path[1024];
  qz_json_error error;
  qz_decode_result result;
  snprintf(path, sizeof path, "%s/value.json", workDir);
  CHECK(qz_json_dump_file(value, path, 0, &error) == 0);
  qz_value* back = qz_json_load_file(path, 0, &error);
  CHECK(back != NULL && qz_equal(back, value) == 1);
  qz_release(back);
  snprintf(path, sizeof path, "%s/value.bin", workDir);
  CHECK(qz_binary_dump_file(value, path) == 0);
  back = qz_binary_load_file(path, &result);
  CHECK(back != NULL && qz_equal(back, value) == 1 && result.used == qz_binary_size(value));
  qz_release(back);
  /* The directory "missing" does not exist, so loading fails with the file name in the message;
     writing fails too, because no directory is made. */
  snprintf(path, sizeof path, "%s/missing/value.json", workDir);
  CHECK(qz_json_load_file(path, 0, &error) == NULL && strstr(error.text, "value.json") != NULL);
  CHECK(qz_binary_load_file(path, &result) == NULL && result.reason != NULL &&
        strstr(qz_last_error(), "value.json") != NULL);
  CHECK(qz_json_dump_file(value, path, 0, &error) == -1 && qz_binary_dump_file(value, path) == -1);

  /* Streams of the caller's own C runtime: both forms, one after the other. */
  snprintf(path, sizeof path, "%s/stream.bin", workDir);
  /* Opened for both writing and reading, so that both forms can be written and then read back
     through one stream. */
  FILE* stream = fopen(path, "w+b");
  CHECK(stream != NULL);
  if (stream == NULL) return;
  /* The JSON form follows the binary form directly in the same file. */
  CHECK(qz_binary_dumpf(value, stream) == 0 && qz_json_dumpf(value, stream, QZ_JSON_COMPACT, NULL) == 0);
  rewind(stream);
  back = qz_binary_loadf(stream, &result);
  CHECK(back != NULL && qz_equal(back, value) == 1);
  qz_release(back);
  /* Moves the stream to just after the binary form, whatever position the binary reader left it
     at, so the JSON reader starts at its first byte. */
  CHECK(fseek(stream, (long)result.used, SEEK_SET) == 0);
  back = qz_json_loadf(stream, 0, &error);
  CHECK(back != NULL && qz_as_int(qz_get(back, "n")) == 7);
  qz_release(back);
  fclose(stream);
  qz_release(value);
}

/* Calls that cannot be carried out say why, in their result where it has room for it. */
static void refusals(void) {
  /* Fields preset to 99 so the check proves a refused decode resets both counts to 0. */
  qz_decode_result result = {99, 99, NULL};
  CHECK(qz_binary_decode(NULL, 5, &result) == NULL && result.used == 0 &&
        result.error_offset == 0 && same(result.reason, qz_last_error()));
  CHECK(qz_typeof(NULL) == QZ_NO_TYPE && strlen(qz_last_error()) > 0);
  qz_log* log = qz_log_enter("CClient", "main", "refusals");
  double numbers[] = {1.5};
  /* Clears the last error, so a nonempty text after the next call can only come from that call. */
  qz_set_last_error("");
  /* A negative count is refused, and so is a NULL array with a count of 1; a NULL array with a
     count of 0 exports nothing and succeeds. */
  CHECK(qz_log_export_doubles(log, "numbers", numbers, -1) == -1 && strlen(qz_last_error()) > 0);
  CHECK(qz_log_export_doubles(log, "numbers", NULL, 1) == -1);
  CHECK(qz_log_export_doubles(log, "nothing", NULL, 0) == 0);
  qz_log_leave(log);
}

static void logging(const char* workDir) {
  qz_log* log = qz_log_enter("CClient", "main", "logging");
  CHECK(log != NULL);
  CHECK(qz_log_write(log, QZ_LOG_WARN, "retrying") == 0);
  /* Levels outside the known range are refused: 9 here and 0 below. */
  CHECK(qz_log_write(log, 9, "no level") == -1);
  CHECK(qz_log_writef(log, QZ_LOG_INFO, "attempt %d of %s", 2, "three") == 0);
  CHECK(qz_log_writef(log, 0, "%s", "no level") == -1);
  int numbers[] = {1, 2, 3};
  CHECK(qz_log_export_ints(log, "numbers", numbers, 3) == 0);
  qz_log_leave(log);
  CHECK(qz_log_line("CClient", "main", "once", QZ_LOG_ERROR, "a single line") == 0);

  char path[1024];
  snprintf(path, sizeof path, "%s/cclient.log", workDir);
  FILE* file = fopen(path, "rb");
  CHECK(file != NULL);
  if (file == NULL) return;
  char content[4096];
  /* Reads at most 4095 bytes, leaving room for the terminator that makes strstr usable. */
  size_t length = fread(content, 1, sizeof content - 1, file);
  content[length] = '\0';
  fclose(file);
  CHECK(strstr(content, "WARN ") != NULL && strstr(content, "CClient/main, logging: retrying"));
  /* The scope's enter and leave show up as lines of their own. */
  CHECK(strstr(content, "enter") != NULL && strstr(content, "leave") != NULL);
  CHECK(strstr(content, "INFO ") != NULL && strstr(content, "CClient/main, logging: attempt 2 of three"));
  /* The error-level line is expected in a .err file beside the .log file. */
  snprintf(path, sizeof path, "%s/cclient.err", workDir);
  file = fopen(path, "rb");
  CHECK(file != NULL);
  if (file == NULL) return;
  length = fread(content, 1, sizeof content - 1, file);
  content[length] = '\0';
  fclose(file);
  CHECK(strstr(content, "ERROR ") != NULL && strstr(content, "CClient/main, once: a single line"));
}

/* A program that names its configuration file itself. */
static void namedConfiguration(const char* workDir) {
  char path[1024], logPath[1024];
  snprintf(path, sizeof path, "%s/named.qzi", workDir);
  snprintf(logPath, sizeof logPath, "%s/named.log", workDir);
  FILE* file = fopen(path, "wb");
  CHECK(file != NULL);
  if (file == NULL) return;
  /* Gives the component CNamed its own log file, at level 3, in file mode. */
  fprintf(file, "[CNamed]\nlogFileName = %s\nlogLevel = 3\nlogMode = file\n", logPath);
  fclose(file);
  /* From here on, logging reads this file, so logging() must run before this point to see the
     settings from Log.qzi. */
  qz_log_set_config_file(path);
  CHECK(qz_log_line("CNamed", "main", "named", QZ_LOG_WARN, "from the named file") == 0);
  char content[4096] = "";
  file = fopen(logPath, "rb");
  CHECK(file != NULL);
  if (file == NULL) return;
  content[fread(content, 1, sizeof content - 1, file)] = '\0';
  fclose(file);
  CHECK(strstr(content, "CNamed/main, named: from the named file") != NULL);
}

/* What the file-problem handler received. */
static int fileProblems = 0;
static char problemFile[1024];
static char problemReason[256];

static void onFileProblem(const char* file, const char* reason, void* data) {
  /* data points at the counter that was passed in when the handler was set; the file name and
     reason are copied, so they can be checked after the handler returns. */
  ++*(int*)data;
  snprintf(problemFile, sizeof problemFile, "%s", file);
  snprintf(problemReason, sizeof problemReason, "%s", reason);
}

/* A log file in a directory that does not exist: reported once to the handler, and no
   directory is made. */
static void unopenableFile(const char* workDir) {
  char path[1024], logPath[1200], directory[1024];
  snprintf(path, sizeof path, "%s/unopenable.qzi", workDir);
  snprintf(directory, sizeof directory, "%s/missing", workDir);
  snprintf(logPath, sizeof logPath, "%s/gone.log", directory);
  FILE* file = fopen(path, "wb");
  CHECK(file != NULL);
  if (file == NULL) return;
  fprintf(file, "[CGone]\nlogFileName = %s\nlogLevel = 3\n", logPath);
  fclose(file);
  qz_log_set_config_file(path);
  qz_log_set_file_problem_handler(onFileProblem, &fileProblems);
  /* Three writes to the unopenable file, but the problem must reach the handler only once. */
  for (int n = 0; n < 3; ++n) {
    CHECK(qz_log_line("CGone", "main", "gone", QZ_LOG_WARN, "lost") == 0);
  }
  /* Unsets the handler before the checks, so later logging cannot reach it. */
  qz_log_set_file_problem_handler(NULL, NULL);
  CHECK(fileProblems == 1);
  CHECK(same(problemFile, logPath));
  CHECK(strstr(problemReason, "directory does not exist") != NULL);
  CHECK(!QZUtil_pathExists(directory));
}

/* The whole of a small file; empty when it cannot be read. */
static void readSmallFile(const char* path, char* content, size_t capacity) {
  content[0] = '\0';
  FILE* file = fopen(path, "rb");
  if (file == NULL) return;
  /* capacity must be at least 1; one byte is kept back for the terminator. */
  content[fread(content, 1, capacity - 1, file)] = '\0';
  fclose(file);
}

/* A configuration text held in memory, and a component's settings given from code,
   which rank above it. */
static void configurationFromCode(const char* workDir) {
  char memoryLog[1200], codeLog[1200], text[2600], content[4096];
  snprintf(memoryLog, sizeof memoryLog, "%s/memory.log", workDir);
  snprintf(codeLog, sizeof codeLog, "%s/code.log", workDir);
  /* Both sections name memory.log, so the code settings for CCode below have to send its line
     elsewhere. */
  snprintf(text, sizeof text,
           "[CMemory]\nlogFileName = %s\nlogLevel = 2\n[CCode]\nlogFileName = %s\nlogLevel = 1\n",
           memoryLog, memoryLog);
  qz_log_set_config_text(text, strlen(text));
  CHECK(qz_log_line("CMemory", "main", "memory", QZ_LOG_WARN, "from memory") == 0);
  /* Sends CCode to code.log at level 3; these settings must outrank the [CCode] section of the
     text. */
  qz_log_settings settings = {3, 0, codeLog, NULL, NULL, 1, 0, 0, 5};
  CHECK(qz_log_set_component("CCode", &settings) == 0);
  CHECK(qz_log_line("CCode", "main", "code", QZ_LOG_INFO, "from code") == 0);
  settings.level = 6;
  /* Level 6 is refused; a NULL settings pointer or a NULL component name is refused as well. */
  CHECK(qz_log_set_component("CCode", &settings) == -1 && strlen(qz_last_error()) > 0);
  CHECK(qz_log_set_component("CCode", NULL) == -1);
  CHECK(qz_log_set_component(NULL, &settings) == -1);
  qz_log_set_config_text(NULL, 0);
  readSmallFile(memoryLog, content, sizeof content);
  CHECK(strstr(content, "CMemory/main, memory: from memory") != NULL);
  /* No CCode line may appear in memory.log, which shows that the settings from code won over the
     text. */
  CHECK(strstr(content, "CCode") == NULL);
  readSmallFile(codeLog, content, sizeof content);
  CHECK(strstr(content, "INFO ") != NULL && strstr(content, "CCode/main, code: from code") != NULL);
}

static void utilities(const char* workDir) {
  char level[16];
  /* Reads the value straight from Log.qzi, with "0" as the default when the key is missing. */
  QZUtil_getIniFileValue("CClient", "logLevel", "0", level, sizeof level, "Log.qzi");
  CHECK(same(level, "5"));
  char path[1024];
  /* Builds WORK_DIR/a/b with the platform's separator, so that two directory levels are missing. */
  snprintf(path, sizeof path, "%s%sa%sb", workDir, QZUtil_getPathSeparator(),
           QZUtil_getPathSeparator());
  /* makePath creates every missing level, and the result is a directory, not a file. */
  CHECK(QZUtil_makePath(path) && QZUtil_pathExists(path) && !QZUtil_fileExists(path));
}

int main(int argc, char** argv) {
  /* Unbuffered, so failure lines already printed still appear if a later check crashes the
     program. */
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc != 2) {
    printf("usage: c_client WORK_DIR\n");
    return 2;
  }
  scalars();
  checkedConversions();
  maps();
  sequences();
  forms();
  /* Runs before the configuration is switched to a named file, a memory text or code settings,
     while the component CClient still takes its settings from Log.qzi. */
  logging(argv[1]);
  refusals();
  ownership();
  dumpsAndFiles(argv[1]);
  utilities(argv[1]);
  namedConfiguration(argv[1]);
  unopenableFile(argv[1]);
  configurationFromCode(argv[1]);
  printf("c_client: %d of %d checks passed\n", checks - failures, checks);
  /* Exits with 0 only when no check failed. */
  return failures == 0 ? 0 : 1;
}
