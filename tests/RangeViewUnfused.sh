#!/bin/sh
# The range view's arithmetic is one rounding per operation in every copy of its loops: the
# object code of its unit holds no fused multiply-add (AVX-512 and AVX2 copies could use them
# where contraction were allowed), and does hold the vectorised copies that it checks.
# usage: RangeViewUnfused.sh OBJDUMP OBJECT...
objdump=$1
shift
found=
for object in "$@"; do
  case $object in
    *RangeView.cpp.o)
      found=1
      code=$("$objdump" -d --no-show-raw-insn "$object") || exit 1
      if printf '%s\n' "$code" | grep -Eq 'vf(n)?m(add|sub)'; then
        echo "fused multiply-add in $object:"
        printf '%s\n' "$code" | grep -E 'vf(n)?m(add|sub)' | head -5
        exit 1
      fi
      for copy in avx2 arch_x86_64_v4; do
        printf '%s\n' "$code" | grep -q "\.$copy>:" || { echo "no $copy copy in $object"; exit 1; }
      done
      ;;
  esac
done
[ -n "$found" ] || { echo "no object of the range view given"; exit 1; }
echo "no fused multiply-add in the range view's code"
