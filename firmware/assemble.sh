#!/bin/sh
# Assembles the monitor firmware with the project's own CROSSASM and reports
# its size: assemble.sh CROSSASM FWSIZE SOURCE OUTDIR [OBJCONV]; with OBJCONV
# it also writes MONITOR.S19 for a programmer. Fails (and shows the
# assembler's messages) when the source does not assemble cleanly.
# assemble.sh ... OBJCONV NAME SYMBOL=VALUE writes NAME.* instead, from the
# source with that board-block EQU set to VALUE (MONITORX: XIRQWIRE=1).
set -e
crossasm=$1 fwsize=$2 src=$3 out=$4 objconv=${5:-} name=${6:-MONITOR} set=${7:-}
mkdir -p "$out"
cd "$out"
rm -f "$name.OBJ" "$name.ASM" "$name.ERR" "$name.S19"
if [ -n "$set" ]; then
    sym=${set%%=*} val=${set#*=}
    sed "s/^\($sym  *EQU  *\)[^ ]*/\1$val/" "$src" >"$name.SRC"
    grep -q "^$sym  *EQU  *$val " "$name.SRC" || {
        echo "firmware: $sym is not an EQU of the board block" >&2
        exit 1
    }
else
    cp "$src" "$name.SRC"
fi
if ! KVT_DRIVE_C="$PWD" "$crossasm" "C:\\$name.SRC" CROSSASM 25 0 </dev/null >$name-asm.log 2>&1 \
   || [ -e "$name.ERR" ]; then
    echo "firmware: $name.SRC does not assemble:" >&2
    tr -c '[:print:]\n' ' ' <$name-asm.log | grep -v '^ *$' | tail -20 >&2
    rm -f "$name.OBJ"
    exit 1
fi
"$fwsize" "$name.OBJ" "$name.ASM" CTX RAMEND
if [ -n "$objconv" ]; then
    "$objconv" "$name.OBJ" "$name.S19" </dev/null >$name-conv.log 2>&1 || {
        echo "firmware: objconv could not write $name.S19:" >&2
        cat $name-conv.log >&2
        exit 1
    }
fi
