# Sourced by run.sh and test.sh: runs started together from one checkout take turns to install,
# configure and build into build/, so one at a time changes it and the next finds it complete.
# The lock goes with descriptor 9, also when a run dies.
take_build_turn() {
  mkdir -p build
  exec 9>>build/.run.lock
  if ! flock -n 9; then
    echo "$1: waiting for another run's build in $PWD/build to finish" >&2
    flock 9
  fi
}

end_build_turn() {
  exec 9>&-
}
