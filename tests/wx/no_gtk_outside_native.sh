#!/bin/sh
# The wx host reaches GTK, GDK, X11 and GLib only through its native files
# (*Gtk.cpp): every other file of the folder must build where wx is not GTK.
# Usage: no_gtk_outside_native.sh FOLDER (the host's folder). Exit 1 and the
# offending lines when a file breaks that.
set -eu
folder=${1:?usage: $0 FOLDER}
[ -d "$folder" ] || { echo "no folder $folder" >&2; exit 2; }

headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gtk|gdk|gdk-pixbuf|glib|gio|gobject|X11|cairo|pango)[/.-]'
calls='(^|[^[:alnum:]_])((gtk|gdk|g|cairo|pango)_[[:alnum:]_]+|(GTK|GDK|G)_[[:upper:]_]+|X[[:upper:]][[:alnum:]]*)[[:space:]]*\('

found=0
checked=0
for file in "$folder"/*.h "$folder"/*.cpp; do
  [ -e "$file" ] || continue
  case "$(basename "$file")" in *Gtk.cpp) continue ;; esac
  checked=$((checked + 1))
  # Comments may name GTK's functions; code may not.
  hits=$(sed 's://.*$::' "$file" | grep -n -E "$headers|$calls" || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | sed "s|^|$file:|"
    found=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no sources in $folder" >&2; exit 2; }
exit "$found"
