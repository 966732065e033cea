// Types of the benchmarks' map generator, for the page modules that import it.

export function seeded(seed: number): () => number;
export function peopleTitles(count: number, seed?: number): { titles: string[]; notes: (string | undefined)[] };
export function mapText(id: string, topics: number, branches?: number, people?: boolean): string;
export function treeMapText(id: string, topics: number, fanouts: readonly number[]): string;
export function payloadText(topics: number, seed?: number): string;
export function branchMapText(id: string, branches?: number, leaves?: number): string;
