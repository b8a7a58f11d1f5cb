# Sourced. The Python versions that kadrix is built for, from
# tools/pythons.txt:
# pythons               the versions (3.13 3.14 ...), oldest first
# python_suite VERSION  prints the Debian suite whose own Python it is
# python_tag VERSION    prints its wheel's tag (cp313)
kadrix_pythons_list="$(dirname "${BASH_SOURCE[0]}")/pythons.txt"
mapfile -t pythons < <(sed -n 's/^\(3\.[0-9][0-9]*\) .*/\1/p' "$kadrix_pythons_list")

python_suite() {
  awk -v v="$1" '$1 == v { print $2 }' "$kadrix_pythons_list"
}

python_tag() {
  echo "cp${1/./}"
}
