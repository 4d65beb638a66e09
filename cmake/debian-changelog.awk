# Writes CHANGELOG.md in Debian's changelog form (deb-changelog(5)), which the .deb carries as
# /usr/share/doc/tessivar/changelog.gz. Each "## VERSION (YYYY-MM-DD)" section becomes one entry
# dated that day, each "- " item (with its indented continuation lines) one "  * " item refilled
# to fit 80 columns, backquotes dropped. "Unreleased" and the text before the first version are
# left out: the package holds only what was released.
#
#   awk -v package=tessivar -v maintainer='Name <address>' -f debian-changelog.awk CHANGELOG.md

# The day of the week, 0 for Sunday (Sakamoto's method).
function weekday(y, m, d,   offsets) {
  split("0 3 2 5 0 3 5 1 4 6 2 4", offsets, " ")
  if (m < 3) y -= 1
  return (y + int(y / 4) - int(y / 100) + int(y / 400) + offsets[m] + d) % 7
}

function flush_item(   words, count, i, line, empty) {
  if (item == "") return
  gsub(/`/, "", item)
  count = split(item, words, /[ \t]+/)
  line = "  *"
  empty = 1
  for (i = 1; i <= count; i++) {
    if (words[i] == "") continue
    if (!empty && length(line) + 1 + length(words[i]) > 79) {
      print line
      line = "   "
    }
    line = line " " words[i]
    empty = 0
  }
  print line
  item = ""
}

function close_entry() {
  flush_item()
  if (in_entry) {
    print ""
    print " -- " maintainer "  " date
  }
  in_entry = 0
}

BEGIN {
  split("Sun Mon Tue Wed Thu Fri Sat", day_names, " ")
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month_names, " ")
  entries = 0
}

/^## / {
  close_entry()
  if ($0 !~ /^## [0-9][^ ]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/) next
  split($0, heading, /[ ()]+/)
  split(heading[3], ymd, "-")
  y = ymd[1] + 0
  m = ymd[2] + 0
  d = ymd[3] + 0
  date = sprintf("%s, %02d %s %04d 00:00:00 +0000", day_names[weekday(y, m, d) + 1], d,
                 month_names[m], y)
  if (entries++) print ""
  print package " (" heading[2] ") unstable; urgency=medium"
  print ""
  in_entry = 1
  next
}

!in_entry { next }

/^[ \t]*$/ { flush_item(); next }

/^[ \t]/ && item != "" { item = item " " $0; next }

{
  flush_item()
  item = $0
  sub(/^- /, "", item)
}

END { close_entry() }
