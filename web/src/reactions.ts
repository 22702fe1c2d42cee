// Calls the server's reactions by the rules of the page:
//  1. at page load, every reaction marked at_load is called with the values the page then holds;
//  2. a change of a reaction's trigger (user action, tick, or an output set under 4) calls it
//     with the values its triggers and read values have at that moment;
//  3. the server answers one entry per output;
//  4. each output not answered "no change" is set, and a real change of it counts as a change
//     under 2 for the reactions it triggers;
//  5. where two reactions set the same output, the answer that arrives last stands.
// A reaction has at most one call in flight per page: a trigger that fires meanwhile makes one
// more call when the answer is in, with the values of that moment (so a slow server never
// piles up calls, and an older answer never lands after a newer one of the same reaction).
// A reaction whose answers carry a revision (header X-Nh3-Revision) gets the revision of the
// answer last applied sent back, and answers "no change" while nothing changed
// (docs/wire-answers.md).
import { type Component } from './components';
import { type Binding, type Json, type Output, type PropertyRef, sameJson } from './types';

export type Changed = (id: string, property: string) => void;

interface CallState {
  inFlight: boolean;
  again: boolean;
  revision?: string;  // of the answer whose outputs the page holds
}

const REVISION_HEADER = 'X-Nh3-Revision';

export class ReactionEngine {
  private readonly state = new Map<string, CallState>();

  constructor(
    private readonly bindings: Binding[],
    private readonly components: Map<string, Component>,
    private readonly onOutputChanged: Changed,  // told after an output has changed
  ) {
    for (const b of bindings) this.state.set(b.name, { inFlight: false, again: false });
  }

  // Rule 1.
  start(): void {
    for (const b of this.bindings) if (b.at_load) this.call(b);
  }

  // Rule 2.
  changed(id: string, property: string): void {
    for (const b of this.bindings)
      if (b.triggers.some(([i, p]) => i === id && p === property)) this.call(b);
  }

  private read([id, property]: PropertyRef): Json {
    return this.components.get(id)?.get(property) ?? null;
  }

  private call(b: Binding): void {
    const state = this.state.get(b.name)!;
    if (state.inFlight) {
      state.again = true;
      return;
    }
    state.inFlight = true;
    const inputs = [...b.triggers, ...b.reads].map((ref) => this.read(ref));
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (state.revision) headers[REVISION_HEADER] = state.revision;
    fetch(`/reactions/${encodeURIComponent(b.name)}`, {
      method: 'POST',
      headers,
      body: JSON.stringify(inputs),
    })
      .then(async (response) => {
        if (!response.ok) throw new Error(`${b.name}: HTTP ${response.status}`);
        const answer = (await response.json()) as Output[];
        this.apply(b, answer);
        state.revision = response.headers.get(REVISION_HEADER) ?? undefined;
      })
      .catch((error: unknown) => console.warn(error))  // outputs keep their values (rule: a failed reaction answers nothing)
      .finally(() => {
        state.inFlight = false;
        if (state.again) {
          state.again = false;
          this.call(b);
        }
      });
  }

  // Rules 4 and 5.
  private apply(b: Binding, answer: Output[]): void {
    if (!Array.isArray(answer) || answer.length !== b.outputs.length) throw new Error(`${b.name}: bad answer`);
    const changed: PropertyRef[] = [];
    b.outputs.forEach(([id, property], i) => {
      const out = answer[i];
      if (!out || !('value' in out)) return;
      const component = this.components.get(id);
      if (!component) return;
      const before = component.get(property);
      component.set(property, out.value);
      if (!sameJson(before, component.get(property))) changed.push([id, property]);
    });
    // Only once every output of the answer is in place, so that a reaction triggered by one of
    // them reads the others' new values.
    for (const [id, property] of changed) this.onOutputChanged(id, property);
  }
}
