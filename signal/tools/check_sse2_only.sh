#!/bin/sh
# Fails if any of the given object files holds an instruction beyond SSE2 (the baseline that
# level 0 may assume): VEX encodings, SSE3 to SSE4.2, MOVBE, BMI. `rep bsf` disassembles as
# tzcnt and runs as bsf on older processors, so tzcnt is allowed.
status=0
pattern='^(v[a-z0-9]+|addsub[a-z]+|h(add|sub)p[sd]|movddup|movs[hl]dup|lddqu|fisttp[a-z]*|pshufb|ph(add|sub)[a-z]+|pabs[bwd]|palignr|pmaddubsw|pmulhrsw|psign[bwd]|blendv?p[sd]|pblend[a-z]+|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pcmpeqq|pcmpgtq|pextr[bdq]|pinsr[bdq]|pm(ax|in)(sb|sd|ud|uw)|pmov[sz]x[a-z]+|pmuldq|pmulld|ptest|round[ps][sd]|phminposuw|crc32[a-z]*|pcmp[ei]str[im]|popcnt|lzcnt|movbe|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|sarx|shlx|shrx|rorx)$'
for object in "$@"; do
    found=$(objdump -d --no-show-raw-insn "$object" | awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }' \
        | grep -E "$pattern" | sort -u | tr '\n' ' ')
    if [ -n "$found" ]; then
        echo "$object: $found"
        status=1
    fi
done
exit $status
