"""Writes a tiny deep-filter network for the deep-filter processor's tests.

Usage: make_df_fixture.py <out.onnx> <bins> <complex features> <dfOrder> <numFreqs>
                          [<mask> <current re> <current im> <previous re> <previous im> [<state>]]
  inputs  log [1, bins], cplx [1, complex features], state [1, 4]
          (<bins> as <bins>:<log> gives the log input <log> elements, the mask still <bins>;
          a log element past the bins that is not zero turns the mask into NaN)
  outputs mask [1, bins] = 1, coefs [1, 2 x dfOrder x numFreqs] passing the current frame,
          state_next [1, 4] = state + 1
  With the optional values the mask is <mask> on every bin and the filter has two taps:
  the current frame weighted by (current re, current im) and the previous one by
  (previous re, previous im), on every filtered bin ("nan" gives NaN); <state> sets the
  state ports' length in place of 4.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out = sys.argv[1]
bins, _, log = sys.argv[2].partition(":")
bins = int(bins)
log = int(log) if log else bins
cplx, order, freqs = (int(a) for a in sys.argv[3:6])
mask, cur_re, cur_im, prev_re, prev_im = (float(a) for a in sys.argv[6:11]) if len(sys.argv) > 6 else (1, 1, 0, 0, 0)
state = int(sys.argv[11]) if len(sys.argv) > 11 else 4

coefs = np.zeros((1, 2 * order * freqs), dtype=np.float32)
for j in range(freqs):
    coefs[0, 2 * ((order - 1) * freqs + j)] = cur_re
    coefs[0, 2 * ((order - 1) * freqs + j) + 1] = cur_im
    coefs[0, 2 * ((order - 2) * freqs + j)] = prev_re
    coefs[0, 2 * ((order - 2) * freqs + j) + 1] = prev_im
init = [
    numpy_helper.from_array(np.array(0.0, dtype=np.float32), name="zero"),
    numpy_helper.from_array(np.array(1.0, dtype=np.float32), name="one"),
    numpy_helper.from_array(np.array(mask, dtype=np.float32), name="gain"),
    numpy_helper.from_array(coefs, name="pass"),
]
nodes = [helper.make_node("Mul", ["log", "zero"], ["log0"]), helper.make_node("Add", ["log0", "gain"], ["mask"])]
if log != bins:
    # The bins' part of the log input as above; the rest adds sqrt(-sum |x|): 0 while
    # it is zero, NaN otherwise.
    cut = lambda name: helper.make_node("Slice", ["log", name + "_s", name + "_e", "axis"], [name])
    init += [numpy_helper.from_array(np.array(v, dtype=np.int64), name=n)
             for n, v in [("head_s", [0]), ("head_e", [bins]), ("tail_s", [bins]), ("tail_e", [log]), ("axis", [1])]]
    nodes = [
        cut("head"),
        helper.make_node("Mul", ["head", "zero"], ["log0"]),
        cut("tail"),
        helper.make_node("Abs", ["tail"], ["tail_abs"]),
        helper.make_node("ReduceSum", ["tail_abs"], ["tail_sum"], keepdims=1),
        helper.make_node("Neg", ["tail_sum"], ["tail_neg"]),
        helper.make_node("Sqrt", ["tail_neg"], ["poison"]),
        helper.make_node("Add", ["log0", "gain"], ["gained"]),
        helper.make_node("Add", ["gained", "poison"], ["mask"]),
    ]
nodes += [
    helper.make_node("ReduceMean", ["cplx"], ["m"], axes=[1], keepdims=1),
    helper.make_node("Mul", ["m", "zero"], ["m0"]),
    helper.make_node("Add", ["pass", "m0"], ["coefs"]),
    helper.make_node("Add", ["state", "one"], ["state_next"]),
]
io = lambda name, n: helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, n])
graph = helper.make_graph(nodes, "df_fixture", [io("log", log), io("cplx", cplx), io("state", state)],
                          [io("mask", bins), io("coefs", 2 * order * freqs), io("state_next", state)], initializer=init)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, out)
